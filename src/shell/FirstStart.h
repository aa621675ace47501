// SPDX-License-Identifier: GPL-3.0-or-later
// The first start of an installed program for a user: nothing of the
// program is in the user's folders yet, so the operator is offered the
// sample sites and a simulated site on COM1, to see a site at once.
#pragma once

#include "ProgramPaths.h"

#include <string>

class TFirstStart {
public:
    // The port that leads to the simulated site after Prepare.
    static constexpr const char* kPort = "COM1";
    static constexpr const char* kSimulatedSite = "sim:reference";

    explicit TFirstStart(TProgramPaths paths) : paths_(std::move(paths)) {}

    // True in the per-user layout when neither the INI file nor the sites
    // directory exists: every run writes the INI file when it ends, so a
    // user who has run the program once, or brought a sites directory, is
    // never asked again. A program beside its own files is a build or a
    // copy someone set up; it is left alone.
    bool Due() const;
    // What the operator is asked, naming the folders the files go into.
    std::string Question() const;
    // Writes what is missing, never replacing a file that is there: the
    // sites directory from `sampleSites` (the file's bytes; none when
    // empty), the enabled ports list with COM1 to COM15 and only COM1
    // enabled, and the INI file with COM1 mapped to the simulated reference
    // site. False with every file that could not be written, and why, in
    // `error`.
    bool Prepare(const std::string& sampleSites, std::string& error) const;

private:
    std::string SitesPath() const;

    TProgramPaths paths_;
};
