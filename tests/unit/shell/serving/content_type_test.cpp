/*
 * Checks content_type_for, which picks a media type from a file's first bytes and its path.
 * Sniffing the head comes first, then a table of extensions, and a path that matches neither is
 * answered as text/html.
 */
#include "shell/serving/content_type.hpp"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct TypeCase {
  std::string_view head;
  const char* path;
  const char* expected;
};

TEST(ContentType, DetectorFirstThenExtensionTable) {
  using namespace std::string_view_literals;
  // Whitespace before a tag is skipped and uppercase tags count. An .svg path is typed by
  // extension whatever its head holds. Only the last extension is looked up, and the table is
  // case-sensitive, so APP.JS and chunk.js.map fall back to text/html.
  const TypeCase cases[] = {
      {"\xFF\xD8\xFF\xE0rest", "export.zarvo.jpg", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n....", "a.bin", "image/png"},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, "proxy.webp", "image/webp"},
      {"GIF89a", "x", "image/gif"},
      {"II*\0"sv, "scan.tif", "image/tiff"},
      {"\0\0\0\x1C"
       "ftypavif"sv,
       "x", "image/avif"},
      {"wOF2....", "font", "font/woff2"},
      {" \t\r\n<!doctype html><html>", "route", "text/html"},
      {"<HTML>", "x.txt", "text/html"},
      {"<p class=x>", "x.json", "text/html"},
      {"<!-- c -->", "x.js", "text/html"},
      {"<htmlx>", "x.js", "text/javascript"},  // a tag must end with a space or ">"
      {"<html", "x.css", "text/css"},          // the tag runs to the end: no terminator
      {"<?xml version=\"1.0\"?><a/>", "feed", "text/xml"},
      {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "image/svg+xml"},  // .svg skips the detector
      {"<!DOCTYPE html>", "page.svg", "image/svg+xml"},
      {"#!/bin/sh\n", "run", "text/x-shellscript"},
      {"1:[\"payload\"]", "index.txt", "text/plain"},
      {"body{}", "a.less", "text/css"},
      {"a,b", "t.csv", "text/csv"},
      {"{}", "m.jsonld", "application/ld+json"},
      {"x", "icon.ico", "image/vnd.microsoft.icon"},
      {"x", "m.mjs", "text/javascript"},
      {"x", "doc.rtf", "application/rtf"},
      {"x", "clip.mp4", "video/mp4"},
      {"x", "APP.JS", "text/html"},  // the table is case-sensitive
      {"x", "chunk.js.map", "text/html"},
      {"x", "noextension", "text/html"},
      {"", "empty.txt", "text/plain"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.head, c.path), c.expected);
  }
}

}  // namespace
}  // namespace zarvo
