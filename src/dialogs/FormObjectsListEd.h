// SPDX-License-Identifier: GPL-3.0-or-later
// The sites directory editor: the list of sites on the left, the selected
// site's name, phone, region, time zone and address on the right. It works
// on the program's directory itself; Apply writes the directory file.
#pragma once

#include <QAction>
#include <QDialog>

class IDialogs;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TLANObjectsList;

class TFormObjectsListEd : public QDialog {
    Q_OBJECT
public:
    // `sites` and `dialogs` are borrowed.
    TFormObjectsListEd(TLANObjectsList& sites, IDialogs& dialogs, QWidget* parent = nullptr);
    ~TFormObjectsListEd() override;

    void Action1SelectedItemExecute();
    void Action1EditExecute();
    void Action1NewExecute();
    void Action1ApplyExecute();
    void Action1CancelExecute();
    void Action1DeleteExecute();
    void Action1ClearListExecute();

    QAction* Action1ClearList() const { return clearList_; }

private:
    enum class TMode { Edit, New };

    QAction* AddAction(const char* name, const QString& caption, void (TFormObjectsListEd::*run)());
    QPushButton* AddButton(QWidget* parent, const char* name, QAction* action);
    void ClearFields();
    void SetEditing(bool on);
    void ShowSite();
    void StoreSite();
    void RefreshList();
    int SelectedRow() const;

    TLANObjectsList& sites_;
    IDialogs& dialogs_;
    TMode mode_ = TMode::Edit;

    QListWidget* list_;
    QGroupBox* group_;
    QLineEdit* name_;
    QLineEdit* phone_;
    QLineEdit* region_;
    QSpinBox* timeZone_;
    QLineEdit* address_;
    QAction* edit_;
    QAction* delete_;
    QAction* new_;
    QAction* apply_;
    QAction* cancel_;
    QAction* selectItem_;
    QAction* clearList_;
};
