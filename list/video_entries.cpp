// The video branch of the loader: one entry per frame, thumbnails made lazily.
#include "list/picture_list.h"

int CPictureList::AddVideoFile(const char*) { return 0; }

int CPictureList::MakeVideoThumbnail(int) { return 1; }
