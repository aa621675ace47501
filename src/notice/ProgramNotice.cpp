// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramNotice.h"

namespace notice {

// Taken from the build's TVS_VERSION definition, so the version text is set when the project is
// built, not in this file.
const char* const kVersion = TVS_VERSION;
const char* const kCopyright = "Copyright (C) 2026 The TV Supervisor developers";
// VersionText does not use this text; it prints its own one-line licence statement.
const char* const kLicenceNotice =
    "This program is free software: you can redistribute it and/or modify it under the terms "
    "of the GNU General Public License as published by the Free Software Foundation, either "
    "version 3 of the License, or (at your option) any later version.\n"
    "\n"
    "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
    "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
    "PARTICULAR PURPOSE. See the GNU General Public License for more details.\n"
    "\n"
    "You should have received a copy of the GNU General Public License along with this "
    "program. If not, see <https://www.gnu.org/licenses/>.";

// The program name is used as given, followed by a space and kVersion, so "prog" makes the first
// line "prog " plus the version.
std::string VersionText(std::string_view program) {
    std::string text(program);
    text += ' ';
    text += kVersion;
    text += '\n';
    text += kCopyright;
    // Each line ends in '\n', including the last one.
    text += "\nLicense GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

} // namespace notice
