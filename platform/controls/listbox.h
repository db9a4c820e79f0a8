#pragma once

#include "platform/controls/tracklistmodel.h"

#include <QElapsedTimer>
#include <QListView>

// A single-selection list box of raw names. selectedChanged() fires only when the selected
// row changes (by mouse or keys); refilling or clearing the list, or the list taking the
// focus, does not select anything and so fires nothing. Once a row is selected the user cannot
// clear the selection (Ctrl+click, a click below the rows): only another row replaces it.
class TListBox : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    TStrings& items() { return model_; }
    const TStrings& items() const { return model_; }
    // The selected row, or -1.
    int itemIndex() const;
    void setItemIndex(int index);

signals:
    void selectedChanged();
    // A double-click on a row, or Enter or Return on the current one: a request to play it. The
    // row is selected first, as a click selects it.
    void itemChosen();
    // Space, unless it goes on a type-ahead search: a request to pause or play.
    void pauseRequested();
    // Left (-1) and Right (+1): a request to seek within the loaded track. The list has one
    // column, so Qt gives these keys no other use.
    void stepRequested(int direction);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    TrackListModel model_;
    // When the last key of a type-ahead search was typed: a Space soon after is part of it.
    QElapsedTimer searching_;
    // A key's move is one change, told once Qt's own handling of the key is done: Qt sets the
    // current row, then selects it again, so a handler that puts the row back from inside the
    // first would see the second.
    bool inKey_ = false;
    bool changedInKey_ = false;
};
