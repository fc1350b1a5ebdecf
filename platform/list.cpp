/*
 * Makes shared lists and appends to them, keeping duplicates and null entries.
 */
#include "list.h"

Ref<TList> CreateList()
{
    return std::make_shared<TList>();
}

void ListAddLast(const Ref<TList>& list, Ref<TObject> obj)
{
    list->items.push_back(std::move(obj));
}
