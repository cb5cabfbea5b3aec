#pragma once
// One catalogue product as the product-list reply gives it: one entry per child element of the
// product ("id", "name", "company", "category", "format", "price_point", "demo1".."demo4",
// "demodownload", empty when the child is empty) plus "hasCat" and "hasFormat" ("yes"/"no").
// Keys compare ignoring letter case. Lists share records through ProductList::Record (shared_ptr).
#include "core/TextRecord.h"

class ProductRecord : public TextRecord
{
};
