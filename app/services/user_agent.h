#pragma once
// The text that describes this device to the service:
// "Quenvex/1.0 (Linux/<major>.<minor>; <vendor>/<model>)".
#include <expected>
#include <functional>

#include <QString>

#include "device/device_info.h"

namespace quenvex::app {

// Where the device facts come from: the machine by default, a table in tests.
using DeviceInfoSource = std::function<std::expected<device::DeviceInfo, QString>()>;

DeviceInfoSource machineDeviceInfo();

// Never fails: "Quenvex/1.0 (linux)" when the source reports a failure (no
// VERSION_ID), "Quenvex/1.0" when it throws.
QString buildUserAgent(const DeviceInfoSource& source);

}  // namespace quenvex::app
