#pragma once

class QIcon;
class QImage;

// The window's icon and the ADD button's picture, drawn for this program.
QIcon windowIcon32();
// The same 32 x 32 picture as an image, for the desktop's icon theme.
QImage windowIconImage();
QIcon addButtonIcon();
