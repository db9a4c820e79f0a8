#pragma once

// What a device is doing, as the media control bar shows it.
enum class TMPModes { NotOpen, Stopped, Playing, Paused };

// The outcome reported with each completion notification.
enum class TMPNotifyValues { Successful, Superseded, Aborted, Failure };
