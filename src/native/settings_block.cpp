// The one definition of the settings block, unstamped: the marker, and zeros for the stamp tool
// to fill. The marker comes from src/native/settings-block-marker.txt, through a header that CMake
// generates; it is named here and nowhere else in the code.
#include "native/settings_block.h"

#include "settings_block_marker.h"

extern const DecryptSettingsBlock decryptSettingsBlock = {{SDF_SETTINGS_BLOCK_MARKER}, {}, {}, {}};
