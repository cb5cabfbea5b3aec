#pragma once
// One purchased product of the download history: one entry per non-empty child of the item
// ("product_id", "name", "format", "support_url", "url_amount", "max_downloads",
// "download<n>_count"), then "progress1".."progress<N>" = "n" for N = the number in "url_amount".
// "progress<n>" is "y" while a download of file n is pending. Keys compare ignoring letter case.
#include "core/TextRecord.h"

class HistoryRecord : public TextRecord
{
};
