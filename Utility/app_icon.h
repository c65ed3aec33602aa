// The program's icon: an accelerometer chip with its X, Y and Z axes, drawn
// as vectors at every size the window system asks for.
#pragma once

#include <QIcon>

QIcon AppIcon();
