// The SWF builder: one SWF movie showing N JPEG pictures in order, width x height pixels.
#pragma once

#include <filesystem>
#include <string>

// 0 on success. `frameRate` is stored exactly as the header's 8.8 fixed-point rate.
// Relative file names are resolved against `baseDir`. The JPEG files are only read.
int Vastrel(const char* path, int frameCount, double frameRate, int width, int height,
            const char* const* fileNames, const std::filesystem::path& baseDir,
            std::string* error = nullptr);
