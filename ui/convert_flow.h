// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the conversion of `list` from the main window: options dialog, then render dialog.
#pragma once

class CPictureList;
class QWidget;
struct ConversionSettings;
void RunConvertNow(QWidget* mainWindow, CPictureList& list);
// The render of the options chosen, as RunConvertNow runs it after the options dialog: the
// render dialog over the engine, configured by the settings whole as the command line's is.
void RenderChosen(QWidget* parent, CPictureList& list, const ConversionSettings& chosen);
