// SPDX-License-Identifier: MIT
// The program's icon, rendered from the one picture (icon/kestrane-gsensor.svg)
// at every size the window system asks for.
#pragma once

#include <QIcon>

QIcon AppIcon();
