#pragma once

class QString;

// The system's own simple message: the text, no icon, one OK button, modal, centred on the
// screen, captioned with the application's title.
void ShowMessage(const QString& text);

// The error box of the application's default error handler: as above with the critical icon.
void ShowErrorBox(const QString& text);
