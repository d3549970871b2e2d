#pragma once
// Every constant of the key-tone and busy-tone detector, with its unit and meaning.
//
// How it works: each 20 ms packet is cut into two 10 ms blocks of 80 samples; a bank of Goertzel
// filters measures the power of the eight key frequencies and of the busy-tone band in each block.
// A block holds a key when the strongest row and column tones together carry most of the block's
// power, are above the level floor, within the twist limits, and clearly stronger than the other
// tones of their group. A key is reported once, after it has held for three blocks in a row (a tone
// of 40 ms fills at least three whole blocks, one of 20 ms at most two) and its two frequencies,
// measured over those blocks, are close to the nominal ones; it is reported again only after it
// has been absent for three blocks. A busy or reorder tone (one tone of 400 to 450 Hz, or
// 480 + 620 Hz) is reported as "B" once per on-period, after it has held for 200 ms.
//
// Known limits: a block is 100 Hz wide, so neighbouring rows (697/770 Hz) leak about -10 dB into
// each other; tones more than 2 % off are not accepted; two steady tones at key frequencies are a
// key whatever made them (two sine-like instruments playing A#5 and F#6 together are "#"): on
// made-up music of several instruments about one false key comes in 30 minutes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vox {

inline constexpr double ToneSampleRate = 8000;          // samples per second
inline constexpr std::size_t ToneBlockSamples = 80;     // 10 ms analysis block
inline constexpr std::size_t ToneBlocksPerPacket = 2;   // a 20 ms packet holds two blocks

// Key alphabet: key index 0 to 15 selects one character.
inline constexpr std::string_view DtmfKeys = "0123456789*#ABCD";
// Key index of each (row, column) pair of tones.
inline constexpr std::array<std::array<uint8_t, 4>, 4> DtmfKeyOfPair = {{
    {1, 2, 3, 12},   // 697 Hz:  1 2 3 A
    {4, 5, 6, 13},   // 770 Hz:  4 5 6 B
    {7, 8, 9, 14},   // 852 Hz:  7 8 9 C
    {10, 0, 11, 15}, // 941 Hz:  * 0 # D
}};

// Filter bank, in filter order: 4 row tones, 4 column tones, then the busy-tone band.
inline constexpr std::size_t ToneFilterCount = 12;
inline constexpr std::array<double, ToneFilterCount> ToneFilterHz = {
    697, 770, 852, 941,       // key rows
    1209, 1336, 1477, 1633,   // key columns
    410, 440,                 // single busy tone 400 to 450 Hz (each 100 Hz wide)
    480, 620,                 // reorder/busy pair 480 + 620 Hz
};
inline constexpr std::size_t FirstRowFilter = 0;
inline constexpr std::size_t FirstColumnFilter = 4;
inline constexpr std::size_t BusyLowFilter = 8;      // 410 Hz
inline constexpr std::size_t BusyHighFilter = 9;     // 440 Hz
inline constexpr std::size_t Reorder480Filter = 10;
inline constexpr std::size_t Reorder620Filter = 11;
// The column filters see their block through a Kaiser window (beta 3): it keeps the row tones'
// leakage into them below -28 dB (-18 dB without), so a loud row no longer moves the column's
// measured level by up to 2.5 dB; the columns, 127 Hz or more apart, stay told apart (-13 dB at
// 1.5 % off). The rows keep the plain block, which tells 73 Hz apart best.
inline constexpr double ColumnWindowBeta = 3;

// Level reference: the A-law codec overloads at +3.14 dBm0, a sine whose peak is full scale
// (32768), so a 0 dBm0 sine has a peak of 32768 * 10^(-3.14/20), about 22826.
inline constexpr double ZeroDbm0Peak = 22826.0;

// Key tests, per 10 ms block.
inline constexpr double KeyFloorDbm0 = -36;          // each tone at least -36 dBm0
// The twist limits are wider than the 8 dB / 4 dB to accept: frequency errors cost up to 0.6 dB,
// and a loud column leaks up to -18 dB of itself, in any phase, into the row filters.
inline constexpr double KeyNormalTwistDb = 10;       // column tone at most 10 dB below the row tone
inline constexpr double KeyReverseTwistDb = 7;       // column tone at most 7 dB above the row tone
inline constexpr double KeyRowPeakDb = 3;            // second strongest row at least 3 dB below
inline constexpr double KeyColumnPeakDb = 8;         // second strongest column at least 8 dB below
// Row + column power as a fraction of the block's power. Two tones beat within a block, so one
// block's share swings by up to 12 %; over the blocks that confirm a key it must be higher.
inline constexpr double KeyBlockShareMin = 0.70;     // in one block
inline constexpr double KeyRunShareMin = 0.82;       // over the confirming blocks
// Over the blocks that confirm a key: each tone's frequency, measured from how its filter's
// complex value turns from block to block, within 2 % of the nominal one (relative). Tones 1.5 %
// off measure up to about 2 %; a note with its own octave (G#5 + G#6, 2.5 % and 1.7 % off
// 852 + 1633 Hz) is refused.
inline constexpr double KeyFrequencyTolerance = 0.020;

// Busy tests, per 10 ms block.
inline constexpr double BusyFloorDbm0 = -36;         // the busy tone (or each tone of the pair)
inline constexpr double BusyShareMin = 0.85;         // single busy tone power / block power
// 480 + 620 Hz: the two tones beat within a block (140 Hz apart), so their measured share swings
// between about 0.75 and 1.2 even for a clean pair.
inline constexpr double ReorderShareMin = 0.65;      // 480 + 620 Hz power / block power
inline constexpr double BusyPairTwistDb = 6;         // 480 and 620 Hz within 6 dB of each other
// Over the blocks that confirm a busy tone: the single tone measured between 395 and 455 Hz, the
// pair within 2.2 % (relative) of 480 and 620 Hz.
inline constexpr double BusyLowestHz = 395;
inline constexpr double BusyHighestHz = 455;
inline constexpr double BusyPairFrequencyTolerance = 0.022;

// Decisions over consecutive blocks.
inline constexpr int KeyConfirmBlocks = 3;           // 30 ms of one key before it is reported
inline constexpr int KeyReleaseBlocks = 3;           // 30 ms without it before it counts again
inline constexpr int BusyConfirmBlocks = 20;         // 200 ms of busy tone before "B"
inline constexpr int BusyReleaseBlocks = 5;          // 50 ms without it ends the on-period

}  // namespace vox
