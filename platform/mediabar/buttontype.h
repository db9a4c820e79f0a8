#pragma once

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
