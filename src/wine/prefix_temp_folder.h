#pragma once
// The game client's QMRClient folder under the Windows %TEMP% that the prefix itself
// names. prepare_wine_temp makes it under AppData\Local\Temp, but Wine 8 sets TEMP to
// C:\users\<user>\Temp, where the client would look for it under that Wine; the value
// in the prefix's user.reg says which holds.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "wine/wine_setup.h"

namespace ember {

// Where a Windows path on drive C lies inside the prefix, with %USERPROFILE%
// (C:\users\<user>) expanded first. Each component takes the spelling of an existing
// entry that matches it without regard to ASCII case, the way Wine finds it. Nothing
// for another drive, a relative path, "." or ".." components, a NUL, or any other
// %VARIABLE% left after the expansion: the launcher only creates folders on the
// prefix's own drive C, and only where it knows what Wine will find.
std::optional<std::filesystem::path> prefix_path_of(const std::filesystem::path& prefix,
                                                    std::string_view windows_path,
                                                    std::string_view user);

// Creates <%TEMP%>/QMRClient when the prefix's user.reg names a TEMP on drive C. A
// prefix without user.reg or without a usable TEMP needs nothing more; a folder that
// cannot be created fails with "cannot create {}: {}".
Outcome prepare_prefix_temp(const WineSetup& setup);

}  // namespace ember
