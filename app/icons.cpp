/*
 * Builds the program's two icons from pictures compiled in as XPM text, so no image file has to be
 * found at run time. In each picture the first string gives width, height, number of colours and
 * characters per pixel; the colour lines follow, then one string for each row of pixels. Both
 * functions turn that text into a QPixmap and wrap it in a QIcon, which the caller gets by value.
 * They need the application object to exist already, because a QPixmap cannot be made before it.
 */
#include "app/icons.h"

#include <QIcon>
#include <QPixmap>

namespace {

// A note on a navy tile: 32 x 32, 16 colours.
static const char* const windowIconXpm[] = {"32 32 4 1",
                                            ". c None",
                                            "n c #000080",
                                            "b c #000040",
                                            "y c #FFFF00",
                                            "....bbbbbbbbbbbbbbbbbbbbbbbb....",
                                            "..bbnnnnnnnnnnnnnnnnnnnnnnnnbb..",
                                            ".bnnnnnnnnnnnnnnnnnnnnnnnnnnnnb.",
                                            ".bnnnnnnnnnnnnnnnnnnnnnnnnnnnnb.",
                                            "bnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnb",
                                            "bnnnnnnnnnnnnnnnnnnnnnnyyyynnnnb",
                                            "bnnnnnnnnnnnnnnnnyyyyyyyyyynnnnb",
                                            "bnnnnnnnnnnnnyyyyyyyyyyyyyynnnnb",
                                            "bnnnnnnnnnnnnyyyyyyyyyynnyynnnnb",
                                            "bnnnnnnnnnnnnyyyynnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnnnnnyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnnnyyynyynnnnb",
                                            "bnnnnnnnnnnnnyynnnnyyyyyyyynnnnb",
                                            "bnnnnnnnnyyynyynnnnyyyyyyyynnnnb",
                                            "bnnnnnnyyyyyyyynnnyyyyyyyyynnnnb",
                                            "bnnnnnnyyyyyyyynnnnyyyyyyynnnnnb",
                                            "bnnnnnyyyyyyyyynnnnyyyyyyynnnnnb",
                                            "bnnnnnnyyyyyyynnnnnnnyyynnnnnnnb",
                                            "bnnnnnnyyyyyyynnnnnnnnnnnnnnnnnb",
                                            "bnnnnnnnnyyynnnnnnnnnnnnnnnnnnnb",
                                            "bnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnb",
                                            ".bnnnnnnnnnnnnnnnnnnnnnnnnnnnnb.",
                                            ".bnnnnnnnnnnnnnnnnnnnnnnnnnnnnb.",
                                            "..bbnnnnnnnnnnnnnnnnnnnnnnnnbb..",
                                            "....bbbbbbbbbbbbbbbbbbbbbbbb...."};

// A folder with a plus: two 18 x 18 cells, the normal look and the disabled look.
static const char* const addPictureXpm[] = {"36 18 6 1",
                                            ". c None",
                                            "f c #FFFF80",
                                            "k c #808000",
                                            "g c #008000",
                                            "l c #C0C0C0",
                                            "m c #808080",
                                            "....................................",
                                            "....................................",
                                            "....................................",
                                            ".kkkkkkk...........mmmmmmm..........",
                                            ".kffffffkkkkkkkkk..mllllllmmmmmmmmm.",
                                            ".kffffffffffffffk..mllllllllllllllm.",
                                            ".kffffffffffffffk..mllllllllllllllm.",
                                            ".kfffffffffggfffk..mlllllllllmmlllm.",
                                            ".kfffffffffggfffk..mlllllllllmmlllm.",
                                            ".kfffffffffggfffk..mlllllllllmmlllm.",
                                            ".kffffffggggggggk..mllllllmmmmmmmmm.",
                                            ".kffffffggggggggk..mllllllmmmmmmmmm.",
                                            ".kfffffffffggfffk..mlllllllllmmlllm.",
                                            ".kfffffffffggfffk..mlllllllllmmlllm.",
                                            ".kkkkkkkkkkggkkkk..mmmmmmmmmmmmmmmm.",
                                            "....................................",
                                            "....................................",
                                            "...................................."};

} // namespace

// The picture comes in the one size of 32 x 32. Where a smaller icon is asked for, Qt scales this
// one down; it does not enlarge it for a bigger request.
QIcon windowIcon32() {
    return QIcon(QPixmap(windowIconXpm));
}

// Cuts one wide picture into the two looks of the button. Its header "36 18 6 1" means 36 x 18
// pixels, six colours and one character for each pixel, so a change to the drawing has to keep six
// colour lines and 18 rows of 36 characters in step with those numbers.
QIcon addButtonIcon() {
    // Both looks are decoded at once here; the copies below are pixmaps of their own, so this one
    // may go when the function returns.
    const QPixmap picture(addPictureXpm);
    QIcon icon;
    // The left cell covers columns 0 to 17. The size of 18 matches the icon size that the window
    // sets on the button, so the picture is drawn without scaling.
    icon.addPixmap(picture.copy(0, 0, 18, 18), QIcon::Normal);
    // The right cell starts at column 18 and covers columns 18 to 35. Given explicitly, it is what
    // a disabled button shows; without it Qt would derive a greyed picture from the normal one.
    icon.addPixmap(picture.copy(18, 0, 18, 18), QIcon::Disabled);
    return icon;
}
