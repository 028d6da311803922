#include "commands/metadata/xmp_merge.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <fmt/format.h>
#include <climits>
#include <memory>
#include <mutex>
#include <set>

namespace zarvo {
namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmpMetaNamespace = "adobe:ns:meta/";
constexpr std::string_view kNotXmp = "it does not hold well-formed XMP";
constexpr std::string_view kNoMemory = "there is not enough memory to merge it";

const xmlChar* xml(std::string_view text) { return reinterpret_cast<const xmlChar*>(text.data()); }
std::string_view text_of(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

struct FreeDocument {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, FreeDocument>;

struct FreeParser {
  void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

struct FreeText {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using OwnedText = std::unique_ptr<xmlChar, FreeText>;

using Names = std::set<std::string, std::less<>>;

bool in_namespace(const xmlNs* ns, std::string_view uri) { return ns != nullptr && text_of(ns->href) == uri; }

bool is_element(const xmlNode* node, std::string_view uri, std::string_view local) {
  return node->type == XML_ELEMENT_NODE && in_namespace(node->ns, uri) && text_of(node->name) == local;
}

bool is_camera_raw_element(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && in_namespace(node->ns, kCameraRawNamespace);
}

bool is_layout(const xmlNode* node) {
  return node != nullptr && node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

// A packet with a document type is refused as soon as the parser meets it: entity declarations
// live there, and nothing a sidecar holds needs one.
void stop_at_document_type(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// Parse errors go nowhere: a packet that is not XMP is refused with one sentence, not a log.
void ignore_error(void*, xmlError*) {}

void initialise_libxml2() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The tree of `text` as its encoding declaration (UTF-8 without one) says to read it. No network,
// no external or internal DTD, no entity substitution; the parser's errors stay in its context.
Outcome<Document> parse(std::string_view text) {
  initialise_libxml2();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail(std::string(kNotXmp));
  const std::unique_ptr<xmlParserCtxt, FreeParser> parser(xmlNewParserCtxt());
  if (!parser) return fail(std::string(kNoMemory));
  bool declares_document_type = false;
  parser->_private = &declares_document_type;
  parser->sax->internalSubset = &stop_at_document_type;
  parser->sax->serror = &ignore_error;
  Document document(xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (declares_document_type) return fail("it declares a document type, which XMP never does");
  if (!document || parser->wellFormed == 0 || parser->nsWellFormed == 0) return fail(std::string(kNotXmp));
  return document;
}

// Where the properties of a packet stand: its `rdf:RDF` elements (outermost ones only), found in
// one walk of the tree, and the first `x:xmpmeta`, which gets a new one when there is none.
struct Packet {
  std::vector<xmlNode*> rdf_blocks;
  xmlNode* meta = nullptr;
};

// The node after `node` in document order, skipping what lies below it unless `descend`.
xmlNode* following(xmlNode* node, bool descend) {
  if (descend && node->children != nullptr) return node->children;
  for (; node != nullptr && node->type != XML_DOCUMENT_NODE; node = node->parent)
    if (node->next != nullptr) return node->next;
  return nullptr;
}

Packet find_packet(xmlDoc* document) {
  Packet packet;
  for (xmlNode* node = document->children; node != nullptr;) {
    const bool rdf = is_element(node, kRdfNamespace, "RDF");
    if (rdf) packet.rdf_blocks.push_back(node);
    if (packet.meta == nullptr && is_element(node, kXmpMetaNamespace, "xmpmeta")) packet.meta = node;
    node = following(node, node->type == XML_ELEMENT_NODE && !rdf);
  }
  return packet;
}

std::vector<xmlNode*> descriptions_of(const Packet& packet) {
  std::vector<xmlNode*> descriptions;
  for (xmlNode* rdf : packet.rdf_blocks)
    for (xmlNode* child = rdf->children; child != nullptr; child = child->next)
      if (is_element(child, kRdfNamespace, "Description")) descriptions.push_back(child);
  return descriptions;
}

// Takes the line break and indentation that end `node` (a text node), if it ends with them: the
// layout the merge puts before each property it adds.
void remove_line_layout(xmlNode* node) {
  const std::string_view text = text_of(node->content);
  const std::size_t indentation = text.find_last_not_of(" \t");
  if (indentation == std::string_view::npos || text[indentation] != '\n') return;
  if (indentation == 0) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    return;
  }
  const std::string kept(text.substr(0, indentation));
  xmlNodeSetContent(node, xml(kept));
}

// Removes the named Camera Raw properties from one description, each element with the line it
// stood on, so that putting the same properties back gives the same text.
void remove_properties(xmlNode* description, const Names& names) {
  for (xmlAttr* attribute = description->properties; attribute != nullptr;) {
    xmlAttr* next = attribute->next;
    if (in_namespace(attribute->ns, kCameraRawNamespace) && names.contains(text_of(attribute->name)))
      xmlRemoveProp(attribute);
    attribute = next;
  }
  for (xmlNode* child = description->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (is_camera_raw_element(child) && names.contains(text_of(child->name))) {
      if (child->prev != nullptr && child->prev->type == XML_TEXT_NODE) remove_line_layout(child->prev);
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    child = next;
  }
}

// The namespace our properties go in at `description`: the Camera Raw one already in scope under
// a prefix, or a new declaration there under "crs" (or "crs1", "crs2"... when "crs" is bound to
// something else in scope, so no other property changes its meaning).
xmlNs* camera_raw_namespace(xmlDoc* document, xmlNode* description) {
  xmlNs* found = xmlSearchNsByHref(document, description, xml(kCameraRawNamespace));
  if (found != nullptr && found->prefix != nullptr) return found;
  for (int suffix = 0;; ++suffix) {
    const std::string prefix = suffix == 0 ? std::string("crs") : fmt::format("crs{}", suffix);
    if (xmlSearchNs(document, description, xml(prefix)) == nullptr)
      return xmlNewNs(description, xml(kCameraRawNamespace), xml(prefix));
  }
}

// The first description, made (with the `rdf:RDF` around it when needed) in a packet that has none.
xmlNode* first_description(xmlDoc* document, Packet& packet) {
  const std::vector<xmlNode*> descriptions = descriptions_of(packet);
  if (!descriptions.empty()) return descriptions.front();
  if (packet.rdf_blocks.empty()) {
    xmlNode* rdf = xmlNewDocNode(document, nullptr, xml("RDF"), nullptr);
    xmlAddChild(packet.meta, rdf);
    xmlSetNs(rdf, xmlNewNs(rdf, xml(kRdfNamespace), xml("rdf")));
    packet.rdf_blocks.push_back(rdf);
  }
  xmlNode* rdf = packet.rdf_blocks.front();
  xmlNode* description = xmlNewDocNode(document, rdf->ns, xml("Description"), nullptr);
  xmlAddChild(rdf, description);
  // An attribute needs a prefix; an RDF block in the default namespace gets a description without
  // `rdf:about`.
  if (rdf->ns->prefix != nullptr) xmlSetNsProp(description, rdf->ns, xml("about"), xml(""));
  return description;
}

// Text of a value as the program writes it: line breaks and tabs as character references, so a
// value never changes the file's lines, and quotes as entities.
void append_value_text(xmlDoc* document, xmlNode* element, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\t' && text[i] != '"') continue;
    if (i > start)
      xmlAddChild(element, xmlNewDocTextLen(document, xml(text.substr(start)), static_cast<int>(i - start)));
    if (i < text.size())
      xmlAddChild(element,
                  text[i] == '"'
                      ? xmlNewReference(document, xml("&quot;"))
                      : xmlNewCharRef(document, xml(fmt::format("&#{};", static_cast<int>(text[i])))));
    start = i + 1;
  }
}

// The namespaces a copied property uses in the packet it goes into.
struct TargetNamespaces {
  xmlNs* camera_raw;
  xmlNs* rdf;
};

// A copy of one of our property elements for `document`: Camera Raw and RDF elements with the
// target's namespaces, the layout between elements as it is, and value text escaped.
xmlNode* copy_property(xmlDoc* document, const xmlNode* from, const TargetNamespaces& ns) {
  xmlNode* to = xmlNewDocNode(document, in_namespace(from->ns, kRdfNamespace) ? ns.rdf : ns.camera_raw,
                              from->name, nullptr);
  // A value is the text of a leaf property or of an array item; an array, even an empty one, and
  // a property holding one have only layout between their elements.
  bool holds_value = !in_namespace(from->ns, kRdfNamespace) || text_of(from->name) == "li";
  for (const xmlNode* child = from->children; child != nullptr; child = child->next)
    holds_value = holds_value && child->type != XML_ELEMENT_NODE;
  for (const xmlNode* child = from->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE)
      xmlAddChild(to, copy_property(document, child, ns));
    else if (child->type == XML_TEXT_NODE && holds_value)
      append_value_text(document, to, text_of(child->content));
    else if (child->type == XML_TEXT_NODE)
      xmlAddChild(to, xmlNewDocText(document, child->content));
  }
  return to;
}

// Puts the properties of `ours` into `target`: attributes after the ones there, elements (each on
// the line it has in `ours`) before the description's closing line.
void add_properties(xmlDoc* document, xmlNode* target, const xmlNode* ours) {
  const TargetNamespaces ns{camera_raw_namespace(document, target), target->ns};
  for (const xmlAttr* attribute = ours->properties; attribute != nullptr; attribute = attribute->next) {
    if (!in_namespace(attribute->ns, kCameraRawNamespace)) continue;
    const OwnedText value(xmlNodeListGetString(ours->doc, attribute->children, 1));
    xmlSetNsProp(target, ns.camera_raw, attribute->name, value ? value.get() : xml(""));
  }
  // The closing line is taken off and put back last; inserting text next to text would join them.
  xmlNode* closing = is_layout(target->last) ? target->last : nullptr;
  if (closing != nullptr)
    xmlUnlinkNode(closing);
  else if (is_layout(ours->last))
    closing = xmlNewDocText(document, ours->last->content);
  for (const xmlNode* child = ours->children; child != nullptr; child = child->next) {
    if (!is_camera_raw_element(child)) continue;
    if (is_layout(child->prev)) xmlAddChild(target, xmlNewDocText(document, child->prev->content));
    xmlAddChild(target, copy_property(document, child, ns));
  }
  if (closing != nullptr) xmlAddChild(target, closing);
}

// The names of the Camera Raw properties of one description, attributes first.
void collect_properties(const xmlNode* description, std::vector<std::string>& names) {
  for (const xmlAttr* attribute = description->properties; attribute != nullptr; attribute = attribute->next)
    if (in_namespace(attribute->ns, kCameraRawNamespace)) names.emplace_back(text_of(attribute->name));
  for (const xmlNode* child = description->children; child != nullptr; child = child->next)
    if (is_camera_raw_element(child)) names.emplace_back(text_of(child->name));
}

int append_to_string(void* context, const char* bytes, int length) {
  static_cast<std::string*>(context)->append(bytes, static_cast<std::size_t>(length));
  return length;
}

// The document's nodes in UTF-8, one top-level node a line, without the XML declaration and the
// packet's `xpacket` instructions.
Outcome<std::string> serialise(xmlDoc* document) {
  // Attribute values are written as UTF-8 only for a document that says it is UTF-8.
  if (document->encoding != nullptr) xmlFree(const_cast<xmlChar*>(document->encoding));
  document->encoding = xmlStrdup(xml("UTF-8"));
  std::string out;
  for (xmlNode* node = document->children; node != nullptr; node = node->next) {
    if (node->type == XML_PI_NODE && text_of(node->name) == "xpacket") continue;
    if (!out.empty()) out += '\n';
    xmlSaveCtxt* save = xmlSaveToIO(&append_to_string, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL);
    if (save == nullptr) return fail(std::string(kNoMemory));
    xmlSaveTree(save, node);
    xmlSaveClose(save);
  }
  return out;
}

}  // namespace

Outcome<std::string> merge_xmp(std::string_view existing, std::string_view ours,
                               const std::vector<std::string>& owned) {
  auto document = parse(existing);
  if (!document) return document.failure();
  auto settings = parse(ours);
  if (!settings) return settings.failure();
  Packet packet = find_packet(document->get());
  const std::vector<xmlNode*> our_descriptions = descriptions_of(find_packet(settings->get()));
  if ((packet.rdf_blocks.empty() && packet.meta == nullptr) || our_descriptions.size() != 1)
    return fail(std::string(kNotXmp));

  std::vector<std::string> ours_named;
  collect_properties(our_descriptions.front(), ours_named);
  Names replaced(owned.begin(), owned.end());
  replaced.insert(ours_named.begin(), ours_named.end());
  for (xmlNode* description : descriptions_of(packet)) remove_properties(description, replaced);
  add_properties(document->get(), first_description(document->get(), packet), our_descriptions.front());
  return serialise(document->get());
}

std::vector<std::string> camera_raw_properties(std::string_view packet) {
  std::vector<std::string> names;
  auto document = parse(packet);
  if (!document) return names;
  for (const xmlNode* description : descriptions_of(find_packet(document->get())))
    collect_properties(description, names);
  return names;
}

}  // namespace zarvo
