/*
 * Defines the download-code globals; each stays empty until assigned.
 */
#include "core/DownloadCode.h"

namespace DownloadCode {
QString codeID;
QString codeType;
QString pricePoint;
QString productID;
} // namespace DownloadCode
