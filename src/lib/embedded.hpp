#pragma once
// Tables generated at build time: the asset table from the front-end build folder, the page
// scripts the host puts into every page with their hashes, and the engine's sources.
#include <span>
#include <string_view>

#include "core/asset_table.hpp"
#include "core/engine_framing.hpp"

namespace nimbra::embedded {

struct PageScript {
    std::string_view name;  // "bridge.js"
    std::string_view text;
};

std::span<const assets::Asset> asset_table();
std::span<const std::string_view> global_script_hashes();
std::span<const PageScript> page_scripts();
std::span<const engine::SourceFile> engine_sources();

}  // namespace nimbra::embedded
