#pragma once

// What a device is doing, as the media control bar shows it.
enum class TMPModes { NotOpen, Stopped, Playing, Paused };

// The outcome reported with each completion notification.
enum class TMPNotifyValues { Successful, Superseded, Aborted, Failure };

// The bar's buttons, left to right.
enum class TMPBtnType {
    btPlay,
    btPause,
    btStop,
    btNext,
    btPrev,
    btStep,
    btBack,
    btRecord,
    btEject
};
