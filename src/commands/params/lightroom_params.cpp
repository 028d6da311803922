/*
 * Tells the generic JSON record reader how each editing-parameter record maps its members to JSON
 * keys, then instantiates that reader once for the whole LightroomParams tree. Each RecordLayout
 * specialization gives a record name and a tuple of field entries, and each entry pairs a member
 * pointer with its camelCase key. Nested record types such as the tone curve, the HSL channels and
 * the colour grading have specializations of their own.
 */
#include "commands/params/lightroom_params.hpp"

#include "commands/json/record_reader.hpp"

namespace zarvo {

template <>
struct RecordLayout<LightroomCurvePoint> {
  static constexpr std::string_view name = "LightroomCurvePoint";
  // The entries follow the members' declaration order, which the header gives as the order of the
  // array form, so a new entry belongs at its member's place.
  static constexpr std::tuple fields{
      field<&LightroomCurvePoint::x>("x"),
      field<&LightroomCurvePoint::y>("y"),
  };
};

template <>
struct RecordLayout<LightroomWhiteBalance> {
  static constexpr std::string_view name = "LightroomWhiteBalance";
  static constexpr std::tuple fields{
      field<&LightroomWhiteBalance::mode>("mode"),
      field<&LightroomWhiteBalance::temp>("temp"),
      field<&LightroomWhiteBalance::tint>("tint"),
  };
};

template <>
struct RecordLayout<LightroomToneCurve> {
  static constexpr std::string_view name = "LightroomToneCurve";
  // composite is required, while red, green and blue are optional members, which the header lets
  // be absent or null.
  static constexpr std::tuple fields{
      field<&LightroomToneCurve::composite>("composite"),
      field<&LightroomToneCurve::red>("red"),
      field<&LightroomToneCurve::green>("green"),
      field<&LightroomToneCurve::blue>("blue"),
  };
};

template <>
struct RecordLayout<LightroomHslChannel> {
  static constexpr std::string_view name = "LightroomHslChannel";
  static constexpr std::tuple fields{
      field<&LightroomHslChannel::red>("red"),       field<&LightroomHslChannel::orange>("orange"),
      field<&LightroomHslChannel::yellow>("yellow"), field<&LightroomHslChannel::green>("green"),
      field<&LightroomHslChannel::aqua>("aqua"),     field<&LightroomHslChannel::blue>("blue"),
      field<&LightroomHslChannel::purple>("purple"), field<&LightroomHslChannel::magenta>("magenta"),
  };
};

template <>
struct RecordLayout<LightroomHsl> {
  static constexpr std::string_view name = "LightroomHsl";
  static constexpr std::tuple fields{
      field<&LightroomHsl::hue>("hue"),
      field<&LightroomHsl::saturation>("saturation"),
      field<&LightroomHsl::luminance>("luminance"),
  };
};

template <>
struct RecordLayout<LightroomColorGrading> {
  static constexpr std::string_view name = "LightroomColorGrading";
  // Each key joins the words of its member name, so shadows_hue becomes shadowsHue.
  static constexpr std::tuple fields{
      field<&LightroomColorGrading::shadows_hue>("shadowsHue"),
      field<&LightroomColorGrading::shadows_sat>("shadowsSat"),
      field<&LightroomColorGrading::midtones_hue>("midtonesHue"),
      field<&LightroomColorGrading::midtones_sat>("midtonesSat"),
      field<&LightroomColorGrading::highlights_hue>("highlightsHue"),
      field<&LightroomColorGrading::highlights_sat>("highlightsSat"),
      field<&LightroomColorGrading::balance>("balance"),
  };
};

template <>
struct RecordLayout<LightroomParams> {
  static constexpr std::string_view name = "LightroomParams";
  // color_grading is the only optional member at this level, so every other key must be present.
  static constexpr std::tuple fields{
      field<&LightroomParams::treatment>("treatment"),
      field<&LightroomParams::exposure>("exposure"),
      field<&LightroomParams::contrast>("contrast"),
      field<&LightroomParams::highlights>("highlights"),
      field<&LightroomParams::shadows>("shadows"),
      field<&LightroomParams::whites>("whites"),
      field<&LightroomParams::blacks>("blacks"),
      field<&LightroomParams::texture>("texture"),
      field<&LightroomParams::clarity>("clarity"),
      field<&LightroomParams::dehaze>("dehaze"),
      field<&LightroomParams::vibrance>("vibrance"),
      field<&LightroomParams::saturation>("saturation"),
      field<&LightroomParams::white_balance>("whiteBalance"),
      field<&LightroomParams::tone_curve>("toneCurve"),
      field<&LightroomParams::hsl>("hsl"),
      field<&LightroomParams::color_grading>("colorGrading"),
  };
};

// Every layout above must already be declared here, because an explicit specialization declared
// after the first use that instantiates it is ill-formed.
Outcome<LightroomParams> parse_lightroom_params(std::string_view text) {
  return json::read_json<LightroomParams>(text);
}

}  // namespace zarvo
