// places.geojson.
#include <charconv>
#include <cmath>
#include <optional>

#include "korvalen/export/formats.h"
#include "manifest.h"

namespace korvalen::data_export {
namespace {

// A coordinate as a number; the Backend may send it as a numeric string.
std::optional<double> Coordinate(const json& fields, std::string_view key) {
  auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  // A text such as "nan" or "inf" is no position.
  const std::string& text = it->get_ref<const std::string&>();
  // from_chars ignores the locale and accepts neither a leading space nor a plus sign. The whole
  // text must be used up: "52.5" gives 52.5, while "52.5 N" stops at the space and gives nothing,
  // as does an empty text.
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string PlacesGeoJson(const ExportIndex& index) {
  json features = json::array();
  for (const json& place : index.data().items) {
    if (Text(place, "type") != "place") continue;
    const json& f = Fields(place);
    const auto lat = Coordinate(f, "lat");
    const auto lng = Coordinate(f, "lng");
    // A place lacking either coordinate is left out whole, since a Point needs both.
    if (!lat || !lng) continue;
    json properties = {{"id", place.value("id", json())}, {"title", place.value("title", json())}};
    for (const char* key :
         {"address", "address2", "city", "region", "postal", "country_code", "category"}) {
      // A missing field becomes null, so the features share one set of property names.
      properties[key] = f.value(key, json());
    }
    // GeoJSON puts longitude before latitude, the reverse of the order they are read in above.
    features.push_back({{"type", "Feature"},
                        {"geometry", {{"type", "Point"}, {"coordinates", {*lng, *lat}}}},
                        {"properties", std::move(properties)}});
  }
  return internal::PrettyJson({{"type", "FeatureCollection"}, {"features", std::move(features)}});
}

}  // namespace korvalen::data_export
