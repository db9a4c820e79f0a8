#pragma once

class QIcon;

// The window's icon and the ADD button's picture, drawn for this program.
QIcon windowIcon32();
QIcon addButtonIcon();
