// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the device dialogs, filled from the simulated reference site, as
// PNG files for people to look at: render_dialogs OUTPUT-FOLDER.
#include "AttributeValuesEditor.h"
#include "DataModule.h"
#include "DialogSession.h"
#include "DigitParameterSettings.h"
#include "RecordedDialogs.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {
// Shows, sizes and lets pending events run before grabbing, so the picture holds the laid-out
// contents; a failed save is reported on stderr and returns false, and main still renders the
// rest.
bool Save(QWidget& w, const QDir& out, const char* name) {
    w.show();
    w.adjustSize();
    QApplication::processEvents();
    const QString path = out.filePath(QString::fromLatin1(name));
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Finds the row whose device pointer equals `device` and makes it current; a device not in the
// list leaves the current row as it was.
void MakeCurrent(TObjectsList& devices, TLANObject* device) {
    for (int i = 0; i < devices.Count(); ++i)
        if (devices.GetDevice(i) == device) devices.SetItemIndex(i);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication takes argc by reference and removes the Qt options it recognises, so checking
    // after construction leaves only the output folder to count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_dialogs OUTPUT-FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The result of mkpath is not checked; a folder that cannot be made shows up later as failed
    // saves.
    QDir().mkpath(out.path());
    monitortest::TRecordedViews views;
    sim::TSiteConfig config = monitortest::Reference();
    // The server stands in as a transmitter, so that every panel shows.
    config.devices[0].devId = 2;
    TDialogSession session(views, std::move(config));
    if (!session.Discovered()) {
        std::fprintf(stderr, "the reference site was not discovered\n");
        return 1;
    }
    TRecordedDialogs dialogs;
    // Each step folds into `ok` with &=, so one failed image makes the exit code 1 without
    // stopping the others.
    bool ok = true;
    {
        TLANObject* transmitter = session.devices.FindByAddress(2);
        // Each settings dialog lives in its own block and is destroyed before the next one is
        // built.
        TForm1Settings settings(nullptr, *transmitter, session.monitor->Requests(), dialogs);
        ok &= Save(settings, out, "settings-transmitter.png");
    }
    {
        TForm1Settings settings(nullptr, *session.devices.FindByAddress(0x13),
                                session.monitor->Requests(), dialogs);
        ok &= Save(settings, out, "settings-exciter.png");
    }
    TLANObject* server = session.devices.FindByAddress(2);
    MakeCurrent(session.devices, server);
    {
        // A threshold the box does not offer, as the sample sites keep.
        server->Parameters().SetCurrent(0);
        // The threshold is kept here and put back after the grab, so the library editor below sees
        // the parameters unchanged.
        const int threshold = server->Parameters().GetThreshold();
        server->Parameters().SetThreshold(90);
        TFormDigitParameterSettings format(nullptr, server->Parameters(), dialogs);
        ok &= Save(format, out, "parameter-format.png");
        server->Parameters().SetThreshold(threshold);
    }
    {
        // The offer made when typed limits stand above the scale.
        QString path = out.filePath(QStringLiteral("parameter-format-limits.png"));
        // Queued before Offer starts its modal run, the zero timer fires inside that run, grabs
        // the box that is then modal and closes it so Offer returns; no modal box counts as a
        // failure.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ok &= box && box->grab().save(path);
            std::printf("%s\n", qPrintable(path));
            if (box) box->close();
        });
        TMessageBoxes().Offer(nullptr,
                              QStringLiteral("max. Value 200 is above the Scale 100 and could "
                                             "never be reached. Enter at most 100, or let "
                                             "\"Check Min. Max.\" bring the limits under the "
                                             "scale and look at them before Ok."),
                              QStringLiteral("Check Min. Max."));
    }
    {
        // The temporary folder and everything the editor writes there are removed when this block
        // ends.
        QTemporaryDir folder;
        TFormAttributeValuesEditor editor(nullptr, server->Parameters(),
                                          &session.monitor->Requests(), dialogs,
                                          folder.path().toStdString());
        const TDataModule1 images;
        editor.SetImages([&images](int index) { return images.ImageList1.Icon(index); });
        // A fixed size rather than adjustSize, with the fourth item selected, so the editor opens
        // on a filled-in page.
        editor.resize(640, 480);
        editor.SelectItem(3);
        editor.show();
        QApplication::processEvents();
        const QString path = out.filePath(QStringLiteral("library-editor.png"));
        ok &= editor.grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
    return ok ? 0 : 1;
}
