/*
 * Builds and recognises the launcher marker: marker_text joins a fixed prefix, the format number
 * and the mode name, and launcher_mode finds the RT_RCDATA resource named ONEFILE_LAUNCHER and
 * compares its whole text with each known mode's marker.
 */
#include "launcher_marker.h"

#include "archive_format.h"
#include "utf.h"

namespace onefile {
namespace {

constexpr char kMarkerPrefix[] = "onefile-launcher ";
constexpr char kMarkerFormat[] = "1";

}  // namespace

const char* mode_name(LauncherMode mode) {
  return mode == LauncherMode::kCached ? "cached" : "per-run";
}

std::string marker_text(LauncherMode mode) {
  return std::string(kMarkerPrefix) + kMarkerFormat + " " + mode_name(mode);
}

std::optional<LauncherMode> launcher_mode(
    const std::vector<Resource>& resources, std::string* error) {
  const Resource* marker =
      find_in(resources, ResourceKey::number(kResourceTypeRcdata),
              ResourceKey::named(kLauncherMarkerName));
  if (marker == nullptr) {
    *error =
        "is not a onefile launcher: it has no marker resource (RT_RCDATA "
        "\"ONEFILE_LAUNCHER\")";
    return std::nullopt;
  }
  const ByteView bytes = marker->bytes();
  // The bytes are compared whole with no terminator, so extra bytes or another format number match
  // neither mode and the text is reported through display_utf8.
  const std::string text(reinterpret_cast<const char*>(bytes.data()),
                         bytes.size());
  for (LauncherMode mode : {LauncherMode::kPerRun, LauncherMode::kCached}) {
    if (text == marker_text(mode)) return mode;
  }
  *error = "carries a launcher marker this onefile-pack does not know: \"" +
           display_utf8(text) + "\"";
  return std::nullopt;
}

}  // namespace onefile
