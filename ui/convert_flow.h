// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the conversion of `list` from the main window: options dialog, then render dialog.
class CPictureList;
class QWidget;
void RunConvertNow(QWidget* mainWindow, CPictureList& list);
