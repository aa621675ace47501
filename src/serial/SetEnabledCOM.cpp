// SPDX-License-Identifier: GPL-3.0-or-later
// Reading goes through QtXml's DOM; writing through QXmlStreamWriter, which,
// unlike the DOM, keeps the attributes in the order the file has them.
#include "SetEnabledCOM.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

// Clearing Modified after the load means a list that was only read, or filled with the defaults,
// is not written back by the destructor.
TEnCOMList::TEnCOMList(std::string path, IOperatorMessages* messages)
    : path_(std::move(path)), messages_(messages) {
    LoadFromFile();
    Modified = false;
}

// A save that fails here is reported only through messages_; there is no way to return the failure
// to a caller.
TEnCOMList::~TEnCOMList() {
    if (Modified) SaveToFile();
}

std::string TEnCOMList::Name(int index) const {
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)].name
                                         : std::string();
}

int TEnCOMList::Mark(int index) const {
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)].mark : 0;
}

void TEnCOMList::SetMark(int index, int mark) {
    if (index >= 0 && index < Count()) entries_[static_cast<std::size_t>(index)].mark = mark;
}

void TEnCOMList::Add(const std::string& name, int mark) {
    entries_.push_back({name, mark});
}

// Appends to what the list already holds rather than replacing it.
void TEnCOMList::AddDefaultPorts() {
    for (int n = 1; n <= 15; ++n)
        Add("COM" + std::to_string(n), 0);
}

void TEnCOMList::Report(const std::string& text) const {
    if (messages_) messages_->ShowMessage(text);
}

bool TEnCOMList::LoadFromFile() {
    QFile file(QString::fromStdString(path_));
    // A missing file is not a fault: the call returns true and the list keeps what it had.
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        Report(path_ + ": cannot be read (" + file.errorString().toStdString() +
               "); no port is enabled");
        return false;
    }
    QDomDocument doc;
    QString error;
    int line = 0, column = 0;
    if (!doc.setContent(file.readAll(), &error, &line, &column)) {
        Report(path_ + ": not a port list (line " + std::to_string(line) + ", column " +
               std::to_string(column) + ": " + error.toStdString() +
               "); no port is enabled, and the file is kept as it is");
        return false;
    }
    const QDomElement root = doc.documentElement();
    // Only element children count here, so a root holding just text or comments also gets the
    // defaults.
    if (root.firstChildElement().isNull()) {
        AddDefaultPorts();
        return true;
    }
    Clear();
    // The count bounds the names looked up. With children COM1 and COM3, c = 2, so COM1 is read,
    // COM2 is skipped as absent and COM3 is never reached.
    int children = 0;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ++children;
    bool sound = true;
    for (int k = 1; k <= children; ++k) {
        const QString name = QStringLiteral("COM%1").arg(k);
        // When two children share a name, the first one is read.
        const QDomElement e = root.firstChildElement(name);
        if (e.isNull()) continue;
        int mark = 0;
        // With attributes but no Value, attribute() yields an empty string, which toInt rejects,
        // so the mark is reported and read as 0.
        if (e.hasAttributes()) {
            const QString value = e.attribute(QStringLiteral("Value"));
            bool ok = false;
            mark = value.toInt(&ok, 10);
            if (!ok) {
                mark = 0;
                sound = false;
                Report(path_ + ": " + name.toStdString() + " has the mark \"" +
                       value.toStdString() + "\", which is not a whole number; it is read as 0");
            }
        }
        Add(name.toStdString(), mark);
    }
    return sound;
}

bool TEnCOMList::SaveToFile() {
    const QString path = QString::fromStdString(path_);
    // The folder is made first so that a first save into a new place can open; any failure here is
    // left for open() to report.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Report(path_ + ": cannot be written (" + file.errorString().toStdString() + ")");
        return false;
    }
    QXmlStreamWriter w(&file);
    w.writeProcessingInstruction(QStringLiteral("xml"),
                                 QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));
    w.writeStartElement(QStringLiteral("PORTLIST"));
    for (int i = 0; i < Count(); ++i) {
        // Entries are named by position, not by Name(): an entry named COM3 at index 1 is written
        // as COM2.
        w.writeEmptyElement(QStringLiteral("COM%1").arg(i + 1));
        w.writeAttribute(QStringLiteral("Type"), QStringLiteral("boolean"));
        w.writeAttribute(QStringLiteral("Value"), QString::number(Mark(i)));
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Without commit(), QSaveFile drops its temporary file, so a failed write leaves the old file
    // whole.
    if (w.hasError() || !file.commit()) {
        Report(path_ + ": cannot be written (" + file.errorString().toStdString() + ")");
        return false;
    }
    return true;
}
