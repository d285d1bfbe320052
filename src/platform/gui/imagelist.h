#pragma once
// A list of small images of one size (row marks, icons of menus).
#include <QPixmap>
#include <vector>

struct ImageList {
    int width = 16;
    int height = 16;
    std::vector<QPixmap> images; // index 0 is the first image
};
