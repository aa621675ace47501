// SPDX-License-Identifier: GPL-3.0-or-later
// The library editor: one item table of a device (its parameters, attributes
// or controls) as a list of items and a grid of the selected item's rows.
// Items can be copied over one another, sent to the device of the running
// session, and the whole table loaded from or stored in a library file.
#pragma once

#include "DeviceKey.h"

#include <QDialog>
#include <QIcon>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class IDialogs;
class TObjFieldTab;
class TParameters;
class TSessionRequests;
class QAction;
class QLabel;
class QStatusBar;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;

class TFormAttributeValuesEditor : public QDialog {
    Q_OBJECT
public:
    enum class TKind { Attributes, Parameters, Controls };

    // Send puts rows on the line to `target`, the device `table` belongs
    // to, as long as the session still has it. `requests` is null where
    // there is no session (the offline device list): Send and Send All are
    // then disabled. `programFolder` holds the library folders.
    TFormAttributeValuesEditor(QWidget* owner, TObjFieldTab& table, TSessionRequests* requests,
                               IDialogs& dialogs, std::string programFolder,
                               TDeviceKey target = {});

    TKind Kind() const { return kind_; }
    // "Parameters" or "Atttributes" beside the program; empty for controls.
    QString LibraryFolder() const;

    // The tree and the grid shown anew from the table, item 0 selected.
    void Reload();
    // As a click on the item's node.
    void SelectItem(int index);
    // The pictures of the item nodes, by the index of the program's image
    // list: one for an item, another for the selected one.
    void SetImages(std::function<QIcon(int)> image);

private:
    void BuildForm();
    QAction* AddAction(const char* name, const char* caption,
                       void (TFormAttributeValuesEditor::*slot)());
    void ItemClicked();
    void ShowNodeImages();
    void FillGrid();
    void FillParameterGrid(int item);
    void FillRowsGrid(int item);
    void AddGridRow(const QString& key, const QString& value, bool editable, bool ellipsis);
    void GridEdited(QTableWidgetItem* cell);
    void CalcPicked(int kind);
    int SelectedIndex() const;
    // The item the grid shows and edits go to: the selected one, else 0.
    int EditedItem() const;
    void UpdateActions();

    void Send();
    void SendAll();
    // False, the operator told, when the device is gone.
    bool SendItem(int index);
    void Open();
    void Save();
    void EditParameter();
    void Copy();
    void Paste();

    TObjFieldTab& table_;
    TParameters* parameters_ = nullptr;
    TKind kind_;
    TSessionRequests* requests_;
    TDeviceKey target_;
    IDialogs& dialogs_;
    std::string programFolder_;
    int copied_ = -1;
    // The table row each grid row of an attribute or control item shows.
    std::vector<int> gridRows_;
    bool filling_ = false;
    std::function<QIcon(int)> image_;

    QTreeWidget* tree_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QStatusBar* status_ = nullptr;
    QAction* send_ = nullptr;
    QAction* sendAll_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* edit_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* new_ = nullptr;
    QAction* delete_ = nullptr;
};
