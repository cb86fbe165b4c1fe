// Kept apart from the lookup so that the lookup links without a generated table.
#include "vel/assets/asset_table.hpp"

namespace vel::assets {

const AssetTable& AssetTable::embedded() {
  static const AssetTable table{embedded_manifest()};
  return table;
}

}  // namespace vel::assets
