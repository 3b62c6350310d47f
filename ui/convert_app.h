// SPDX-License-Identifier: GPL-2.0-or-later
// The application object: readies the video layer, creates the one video-source cache, runs the
// main window until the user closes it, and takes everything down in the reverse order.
#pragma once

#include <QApplication>
#include <QStringList>
#include <memory>

class VideoSourceCache;

class CConvertApp : public QApplication {
    Q_OBJECT
  public:
    CConvertApp(int& argc, char** argv);
    ~CConvertApp() override;

    // Runs the program's work: the main window, with the files and folders named on the
    // command line added. Always false: there is no loop of its own to run afterwards.
    bool InitInstance();
    // Releases the cache and closes the video layer; the process's exit code.
    int ExitInstance();

    VideoSourceCache* GetVideoSourceCache() const { return m_pVideoSourceCache.get(); }

  private:
    std::unique_ptr<VideoSourceCache> m_pVideoSourceCache;
};
