#pragma once
// The download code of the last successful code check.
#include <QString>

namespace DownloadCode {

extern QString codeID;     // the store's id of the code; sent as DownloadCode and DownloadCodeID
extern QString codeType;   // "pp", "sp" or "none"
extern QString pricePoint; // for "pp": the price point the code buys
extern QString productID;  // for "sp": the one product the code buys

} // namespace DownloadCode
