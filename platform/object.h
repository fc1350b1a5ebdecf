// Objects and references.
//
// Every platform object (images, pixmaps, fonts, sounds, lists, streams)
// derives from TObject and is held through Ref, a counted shared reference:
// an object lives while anything refers to it.
#pragma once

#include <memory>

class TObject
{
public:
    virtual ~TObject() = default;
};

template <class T> using Ref = std::shared_ptr<T>;
