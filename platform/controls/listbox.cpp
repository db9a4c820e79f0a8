/*
 * Turns keys and double-clicks on a list into requests for its owner, and tells when the selected
 * row changes. Enter, a lone Space and the left and right arrows are answered here; other keys go
 * to Qt, and a selection change during that is only noted, then told when Qt is done. Changes from
 * elsewhere, setItemIndex() included, are told at once.
 */
#include "platform/controls/listbox.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScopeGuard>
#include <utility>

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(this) {
    setModel(&model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (inKey_)
            changedInKey_ = true;
        else
            emit selectedChanged();
    });
    // doubleClicked, not activated: some platform themes activate on a single click.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& row) {
        if (row.isValid())
            emit itemChosen();
    });
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid()) {
        // The current row may be unselected. Selecting it here sends selectedChanged() before
        // itemChosen().
        if (itemIndex() != current.row())
            setItemIndex(current.row());
        emit itemChosen();
        event->accept();
        return;
    }
    // With an interval of 400 ms, a Space 300 ms after a letter belongs to the search and restarts
    // the timer below; at 500 ms it asks for a pause.
    const bool searching =
        searching_.isValid() && searching_.elapsed() < QApplication::keyboardInputInterval();
    if (event->key() == Qt::Key_Space && modifiers == Qt::NoModifier && !searching) {
        emit pauseRequested();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        modifiers == Qt::NoModifier) {
        emit stepRequested(event->key() == Qt::Key_Left ? -1 : +1);
        event->accept();
        return;
    }
    // A printable key goes to Qt's type-ahead search, a Space within it too.
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(modifiers & ~Qt::ShiftModifier))
        searching_.start();
    const int before = itemIndex();
    inKey_ = true;
    changedInKey_ = false;
    {
        // The guard's scope ends before the signal below, so that a selection made by its handlers
        // is not taken for the key's.
        const auto done = qScopeGuard([this] { inKey_ = false; });
        QListView::keyPressEvent(event);
    }
    if (std::exchange(changedInKey_, false) && itemIndex() != before)
        emit selectedChanged();
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    // On the selected row, or on none, a command that clears or toggles is dropped, which keeps
    // the selection. For an unselected row Clear passes, as it removes the old row.
    const bool clears = !index.isValid() || selectionModel()->isSelected(index);
    if (clears && (command & (QItemSelectionModel::Clear | QItemSelectionModel::Deselect |
                              QItemSelectionModel::Toggle)))
        return QItemSelectionModel::NoUpdate;
    return command;
}

int TListBox::itemIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListBox::setItemIndex(int index) {
    if (index < 0 || index >= model_.count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = model_.index(index);
    // Moves the current row along with the selection, so that the keys go on from here.
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    scrollTo(row);
}
