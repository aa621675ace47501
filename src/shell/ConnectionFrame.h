// SPDX-License-Identifier: GPL-3.0-or-later
// The connection window in the main window's frame area: the main window's
// dialogs, image lists and status panel lent to the connection window for
// one session.
#pragma once

#include "ConnectedWin.h"
#include "FrameParts.h"
#include "ViewIcons.h"

#include <memory>

class TDataModule1;

// The data module's image lists as the views ask for them.
class TDataModuleIcons final : public IViewIcons {
public:
    explicit TDataModuleIcons(const TDataModule1& images) : images_(images) {}
    QIcon DeviceImage(int index) const override;
    QIcon StateImage(int index) const override;
    QIcon ActionImage(int index) const override;

private:
    const TDataModule1& images_;
};

class TConnectionFrame final : public TConnectionFrameBase {
    Q_OBJECT
public:
    explicit TConnectionFrame(const TConnectionContext& context);
    ~TConnectionFrame() override;

    void OpenSession() override;
    TFrame1ConnectedWin& Frame() { return *frame_; }

private:
    TDataModuleIcons icons_;
    // A child widget, freed by this frame's destructor before the lent
    // pieces above go.
    TFrame1ConnectedWin* frame_;
};

// The factory the program's main window is set up with.
std::unique_ptr<TConnectionFrameBase> MakeConnectionFrame(const TConnectionContext& context);
