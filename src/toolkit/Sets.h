#pragma once
// A small set of enumeration values, the shape of the class library's Pascal sets
// (shift state, control style, component state, font style): Contains, << to include,
// >> to exclude. The enumeration's values must lie below 32.
#include <cstdint>
#include <initializer_list>

namespace tv {

template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) FBits |= Bit(e);
  }

  constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& operator<<(E e) { FBits |= Bit(e); return *this; }
  constexpr TSet& operator>>(E e) { FBits &= ~Bit(e); return *this; }
  constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
  constexpr uint32_t Bits() const { return FBits; }
  static constexpr TSet FromBits(uint32_t bits) { TSet s; s.FBits = bits; return s; }
  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t(1) << static_cast<uint32_t>(e); }
  uint32_t FBits = 0;
};

}  // namespace tv
