// Lists of objects, in insertion order.
#pragma once

#include "object.h"

#include <vector>

class TList : public TObject
{
public:
    std::vector<Ref<TObject>> items;
};

// An empty list.
Ref<TList> CreateList();

// Appends obj at the end of list.
void ListAddLast(const Ref<TList>& list, Ref<TObject> obj);

// Calls fn(T&) for each element of type T, in insertion order; elements of
// other types are skipped. Allocates nothing.
template <class T, class Fn> void ForEachIn(const TList& list, Fn&& fn)
{
    for (const Ref<TObject>& item : list.items)
        if (auto* t = dynamic_cast<T*>(item.get()))
            fn(*t);
}
