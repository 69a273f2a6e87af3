/*
 * Defines the udev log category, named qx.udev, that the header declares.
 */
#include "usb/udev_handles.h"

Q_LOGGING_CATEGORY(lcUdev, "qx.udev")
