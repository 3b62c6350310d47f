// Placeholder until the options and render dialogs land.
#include "ui/convert_flow.h"

#include "list/picture_list.h"

void RunConvertNow(QWidget*, CPictureList& list) {
    if (list.GetEntryCount() == 0) return;
}
