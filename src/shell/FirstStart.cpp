// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstStart.h"

#include "IniFile.h"
#include "OperatorMessages.h"
#include "SetEnabledCOM.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

// The enabled ports list reports its failures as a message to the
// operator; here they become part of the one answer of Prepare.
class TCollectedMessages final : public IOperatorMessages {
public:
    void ShowMessage(const std::string& text) override { text_ += text; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Only a file that is not there is made: an existing one, even one made a
// moment ago by another copy of the program, is kept as it is. The bytes go
// to a temporary file first, on disk before it gets its name, so that a
// crash never leaves half a sites directory that would then be set aside
// and the offer never come again.
bool WriteNewFile(const std::string& path, const std::string& bytes, std::string& error) {
    QTemporaryFile file(QString::fromStdString(path) + QStringLiteral(".XXXXXX"));
    const auto size = static_cast<qint64>(bytes.size());
    if (!file.open() || file.write(bytes.data(), size) != size || !file.flush() ||
        ::fsync(file.handle()) != 0) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    // link() gives the file its name only where there is none.
    if (::link(QFile::encodeName(file.fileName()).constData(), path.c_str()) != 0 &&
        errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Append(std::string& all, const std::string& one) {
    if (one.empty()) return;
    if (!all.empty()) all += "\n";
    all += one;
}

} // namespace

std::string TFirstStart::SitesPath() const {
    return paths_.DataFolder() + "/ObjctsList.sdb";
}

bool TFirstStart::Due() const {
    return paths_.PerUser() && !Exists(paths_.IniPath()) && !Exists(SitesPath());
}

std::string TFirstStart::Question() const {
    return "This is the first start of TV Supervisor for you. Its settings will be kept in " +
           paths_.IniPath() + ", its sites and sessions in " + paths_.DataFolder() +
           ".\n\nSet up the sample sites and a simulated transmitter site on " + kPort +
           ", to try the program without a site's line?\n\n" + kPort +
           " then leads to the simulated site until it is mapped to a serial device in the "
           "section PORTS of the settings file; the sample sites can be deleted in the sites "
           "directory editor.";
}

bool TFirstStart::Prepare(const std::string& sampleSites, std::string& error) const {
    std::string failures;

    std::string sitesError;
    if (!sampleSites.empty()) WriteNewFile(SitesPath(), sampleSites, sitesError);
    Append(failures, sitesError);

    if (!Exists(paths_.PortListPath())) {
        TCollectedMessages messages;
        TEnCOMList ports(paths_.PortListPath(), &messages);
        ports.AddDefaultPorts();
        for (int i = 0; i < ports.Count(); ++i)
            if (ports.Name(i) == kPort) ports.SetMark(i, 1);
        ports.SaveToFile();
        Append(failures, messages.Text());
    }

    if (!Exists(paths_.IniPath())) {
        TIniFile ini;
        ini.WriteString("PORTS", kPort, kSimulatedSite);
        if (!ini.Save(paths_.IniPath())) Append(failures, ini.Error());
    }

    error = failures;
    return failures.empty();
}
