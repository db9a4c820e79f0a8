/*
 * Builds the player's window: makes and places its controls, connects their signals to the
 * handlers and shows the program's own folder at the start. The constructor first sets that
 * folder's listing going, then makes the controls, wires them, and last fills the list. The order
 * matters, since wiring and filling use pointers that createControls assigns. Errors in the
 * handlers go through relayErrors, except those of the media bar's notification.
 */
#include "app/unit1.h"

#include <QCoreApplication>

#include "app/icons.h"
#include "platform/controls/listbox.h"
#include "platform/controls/progressbar.h"
#include "platform/controls/statictext.h"
#include "platform/mediabar/mediaplayer.h"
#include "platform/system/diskreads.h"
#include "platform/system/errorrelay.h"
#include "platform/system/executablepath.h"
#include "platform/system/timeformat.h"
#include "playback/trackload.h"
#include "tracks/fillmp3list.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace {

// Controls are placed by fixed coordinates inside this area, so a change here means moving them
// too: the group box ends at 312 + 345 = 657, the progress bar at 277 + 16 = 293.
constexpr int ClientWidth = 657;
constexpr int ClientHeight = 293;

const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);
// The desktop window colour of the classic scheme, used here as a text colour.
const QColor WindowColor(255, 255, 255);
const QColor GradientActiveCaption(185, 209, 234);

// Sizes are in pixels, not points, so that text keeps to the fixed geometry of the controls
// whatever the screen's font resolution.
QFont pixelFont(const char* family, int pixels, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A null background changes the text colour alone. Each colour goes into two palette roles,
// because labels paint from Window and WindowText, edits and lists from Base and Text.
void setColors(QWidget* w, const QColor* background, const QColor& text) {
    QPalette p = w->palette();
    if (background) {
        p.setColor(QPalette::Window, *background);
        p.setColor(QPalette::Base, *background);
        w->setAutoFillBackground(true);
    }
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

// Name and description for tools and screen readers; the spoken name where one helps.
template <typename W> W* named(W* w, const char* name, const QString& spoken = QString()) {
    w->setObjectName(QString::fromLatin1(name));
    w->setAccessibleDescription(QString::fromLatin1(name));
    w->setAccessibleName(spoken);
    return w;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), clockTexts_(std::make_unique<ClockTexts>()),
      loads_(new TrackLoads(this)), folderReads_(new DiskReads(this)) {
    ownFolder_ = BeginMp3Listing(folderOf(executablePath()));
    setObjectName("Form1");
    setWindowTitle("Sorvelin");
    setWindowIcon(windowIcon32());
    setFont(pixelFont("MS Sans Serif", 11));
    createControls();
    wireEvents();
    FormCreate();
    setAcceptDrops(true);
    move(179, 179);
}

// Defined here, where ClockTexts is a complete type: the header only declares it, and a unique_ptr
// cannot delete an incomplete type.
TForm1::~TForm1() = default;

void TForm1::quit() {
    close();
    // Every window is asked to close, a box too (its OK is also its close button), and every
    // event loop ends, the box's and the program's.
    QCoreApplication::quit();
}

// Assigns the form's control pointers, which hold nothing usable until then. Parents come before
// children, and a later sibling lies above an earlier one where they overlap.
void TForm1::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    tarvoli = named(new TMediaPlayer(client), "tarvoli", "Media controls");
    tarvoli->setGeometry(72, 0, 225, 20);
    using B = TMPBtnType;
    tarvoli->setVisibleButtons(
        {B::btPlay, B::btPause, B::btStop, B::btNext, B::btPrev, B::btStep, B::btBack, B::btEject});
    tarvoli->setColoredButtons(
        {B::btPlay, B::btStop, B::btNext, B::btPrev, B::btStep, B::btBack, B::btRecord});
    tarvoli->setEnabledButtons({B::btPlay, B::btPause, B::btStop, B::btNext, B::btPrev, B::btStep,
                                B::btBack, B::btRecord, B::btEject});
    tarvoli->setAutoEnable(true);
    tarvoli->setAutoRewind(true);

    btnOpenFolder = named(new QPushButton("ADD", client), "btnOpenFolder");
    btnOpenFolder->setGeometry(0, 1, 65, 24);
    btnOpenFolder->setIcon(addButtonIcon());
    btnOpenFolder->setIconSize(QSize(18, 18));

    txtFolder = named(new TStaticText(client), "txtFolder");
    txtFolder->setGeometry(0, 37, 297, 17);
    txtFolder->setText("txtFolder");

    mp3List = named(new TListBox(client), "mp3List", "Tracks");
    mp3List->setGeometry(0, 61, 297, 213);
    const QColor white(Qt::white);
    setColors(mp3List, &GradientActiveCaption, white);
    mp3List->setFont(pixelFont("Bookman Old Style", 16));
    mp3List->setStyleSheet("QListView::item { height: 20px; }");
    mp3List->setToolTip("Click to play");

    Progress = named(new TProgressBar(client), "Progress", "Track progress");
    Progress->setGeometry(0, 277, 297, 16);
    Progress->setMax(0);

    GroupBox1 = named(new QGroupBox("Tag information:", client), "GroupBox1");
    GroupBox1->setGeometry(312, 1, 345, 165);
    GroupBox1->setFont(pixelFont("MS Sans Serif", 11));
    setColors(GroupBox1, nullptr, white);

    // The double pointers are addresses of the form's own members, so that the loop below can
    // store each new widget in the right one.
    struct Row {
        QLabel** label;
        const char* labelName;
        const char* caption;
        QLineEdit** edit;
        const char* editName;
        int top;
        int height;
        const char* font;
        bool whiteText;
    };
    // Tops are 24 apart, so a 24 high edit touches the one below: Title covers 16 to 40, and
    // Artist starts at 40. Artist is 21 high, ends at 61 and leaves three pixels before Album at
    // 64.
    const Row rows[] = {
        {&Label1, "Label1", "Title", &edTitle, "edTitle", 16, 24, "Century Gothic", true},
        {&Label2, "Label2", "Artist", &edArtist, "edArtist", 40, 21, "MS Sans Serif", true},
        {&Label3, "Label3", "Album", &edAlbum, "edAlbum", 64, 24, "Century Gothic", true},
        {&Label4, "Label4", "Year", &edYear, "edYear", 88, 24, "Century Gothic", false},
        {&Label5, "Label5", "Genre", &edGenre, "edGenre", 112, 24, "Century Gothic", false},
        {&Label6, "Label6", "Comment", &edComment, "edComment", 136, 24, "Century Gothic", false},
    };
    for (const Row& row : rows) {
        QLabel* label = named(new QLabel(row.caption, GroupBox1), row.labelName);
        label->setTextFormat(Qt::PlainText);
        // Positions are relative to GroupBox1. The label runs from 80 to 177 and the edit starts
        // at 172, so the edit, made after it, covers the label's last five pixels.
        label->setGeometry(80, row.top, 97, 25);
        label->setFont(pixelFont("MS Sans Serif", 11));
        setColors(label, &Maroon, WindowColor);
        *row.label = label;

        QLineEdit* edit = named(new QLineEdit(row.editName, GroupBox1), row.editName, row.caption);
        edit->setGeometry(172, row.top, 173, row.height);
        edit->setFont(pixelFont(row.font, 11));
        setColors(edit, &Navy, row.whiteText ? white : WindowColor);
        // Text given at construction leaves the cursor at its end; at 0, a text too long for the
        // field shows its beginning.
        edit->setCursorPosition(0);
        *row.edit = edit;
    }

    // The two labels differ only in name and place, which are set after the loop, once the member
    // pointers are assigned.
    for (QLabel** clock : {&Label7, &Label8}) {
        auto* label = new QLabel(client);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(pixelFont("Bookman Old Style", 19, true));
        setColors(label, nullptr, white);
        // Opaque, in the window's colour: a new second repaints the label alone, not the
        // window behind it.
        label->setAutoFillBackground(true);
        *clock = label;
    }
    named(Label7, "Label7");
    Label7->setGeometry(312, 173, 177, 25);
    named(Label8, "Label8");
    Label8->setGeometry(496, 173, 161, 25);

    ProgresTimer = new QTimer(this);
    ProgresTimer->setObjectName("ProgresTimer");
    ProgresTimer->setInterval(100);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    MainMenu1 = named(new QMenuBar(this), "MainMenu1");
    setMenuBar(MainMenu1);
    N1 = MainMenu1->addAction(QString::fromUtf8("О программе"));
    N2 = MainMenu1->addAction(QString::fromUtf8("Автор"));
    N3 = MainMenu1->addAction(QString::fromUtf8("Сайт"));
    N4 = MainMenu1->addAction(QString::fromUtf8("Мыло"));
    N1->setObjectName("N1");
    N2->setObjectName("N2");
    N3->setObjectName("N3");
    N4->setObjectName("N4");

    // Tab order: the bar, the list, ADD, then the tag fields.
    QWidget* order[] = {tarvoli->button(B::btPlay),
                        tarvoli->button(B::btPause),
                        tarvoli->button(B::btStop),
                        tarvoli->button(B::btNext),
                        tarvoli->button(B::btPrev),
                        tarvoli->button(B::btStep),
                        tarvoli->button(B::btBack),
                        tarvoli->button(B::btEject),
                        mp3List,
                        btnOpenFolder,
                        edTitle,
                        edArtist,
                        edAlbum,
                        edYear,
                        edGenre,
                        edComment};
    // Each call puts one widget directly after another, so the pairs must be linked from first to
    // last: 16 widgets take 15 calls.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The window fits its controls and is not resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// To be called once, after createControls: connecting needs the controls, and a second call would
// connect the handlers twice.
void TForm1::wireEvents() {
    // Every handler that Qt's own code calls (a click, a selection, a tick, a menu command) has
    // its errors relayed to the application's handler rather than unwound through Qt.
    const auto relayed = [this](void (TForm1::*handler)()) {
        // The returned lambda copies the form's pointer and the handler, because it outlives this
        // function. It takes no arguments, so Qt drops those of the signal, such as the checked
        // flag of clicked.
        return [this, handler] { relayErrors([this, handler] { (this->*handler)(); }); };
    };
    connect(btnOpenFolder, &QPushButton::clicked, this, relayed(&TForm1::btnOpenFolderClick));
    connect(mp3List, &TListBox::selectedChanged, this, relayed(&TForm1::mp3ListClick));
    connect(mp3List, &TListBox::itemChosen, this, relayed(&TForm1::mp3ListDblClick));
    connect(mp3List, &TListBox::pauseRequested, this, relayed(&TForm1::mp3ListPauseKey));
    // The direction has to reach the handler, which relayed cannot pass on, so this signal has a
    // lambda of its own, as seekRequested has below.
    connect(mp3List, &TListBox::stepRequested, this, [this](int direction) {
        relayErrors([this, direction] { mp3ListSeekKey(direction); });
    });
    connect(tarvoli, &TMediaPlayer::notified, this, &TForm1::tarvoliNotify);
    connect(ProgresTimer, &QTimer::timeout, this, relayed(&TForm1::ProgresTimerTimer));
    connect(Progress, &TProgressBar::seekRequested, this,
            [this](int position) { relayErrors([this, position] { ProgressSeek(position); }); });
    connect(Timer1, &QTimer::timeout, this, relayed(&TForm1::Timer1Timer));
    connect(N1, &QAction::triggered, this, relayed(&TForm1::N1Click));
    connect(N2, &QAction::triggered, this, relayed(&TForm1::N2Click));
    connect(N3, &QAction::triggered, this, relayed(&TForm1::N3Click));
    connect(N4, &QAction::triggered, this, relayed(&TForm1::N4Click));
    // Started once their handlers are connected. Ticks come from the event loop, so none arrives
    // before it runs.
    ProgresTimer->start();
    Timer1->start();
}

// Called by the constructor, not by Qt. The caption counts as the current folder, so it must name
// the folder ownFolder_ was begun for; both come from folderOf(executablePath()).
void TForm1::FormCreate() {
    txtFolder->setCaption(folderOf(executablePath()));
    FillMp3List(ownFolder_, mp3List->items(), folderCovers);
    Progress->setMax(0);
}
