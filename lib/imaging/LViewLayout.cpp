// View layouts and their text form.
#include "lib/imaging/LViewLayout.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>

#include "lib/imaging/GeometryNumerics.h"
#include "platform/win32/text/CrtNumbers.h"

namespace {

// The C runtime's conversions in the C locale: saturating, leading digits
// only, an empty token 0.
int TokenToInt(const std::string& text, std::size_t begin, std::size_t end)
{
    // Copying the token out with substr makes the conversion stop at end instead of reading on
    // into the following fields.
    return crt::atoi(text.substr(begin, end - begin).c_str());
}

// Saturated to the float range, which also keeps an edge such as 1e39 a
// number that the text form writes and reads back.
float TokenToFloat(const std::string& text, std::size_t begin, std::size_t end)
{
    // Converted in double first, so a value too large for float is still finite here and the
    // clamp, not the float cast, decides it: 1e39 becomes FLT_MAX.
    const double value = crt::atof(text.substr(begin, end - begin).c_str());
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

void LViewLayout::Clear()
{
    m_kind.clear();
    m_count = 0;
    m_cells.clear();
}

// A substring test, so any kind containing the word counts; IsCustom checks this first, so a kind
// containing both words is standard.
bool LViewLayout::IsStandard() const { return m_kind.find("STANDARD") != std::string::npos; }

bool LViewLayout::IsCustom() const { return !IsStandard() && m_kind.find("CUSTOM") != std::string::npos; }

LStringA LViewLayout::ToString() const
{
    LStringA text;
    if (IsStandard()) {
        if (!m_cells.empty()) {
            // Only the first cell's grid is written; a standard layout from FromString has at most
            // one cell, and having none makes empty text.
            text.Format("%d,%d", m_cells.front().a, m_cells.front().b);
        }
    } else if (IsCustom()) {
        // The count is written apart from the cells and need not match their number: count 2 with
        // one cell of edges 0, 0, 0.5, 1 and grid 1 by 2 gives "2|0.0,0.0,0.5,1.0,1,2|".
        text.Format("%d|", m_count);
        for (const LLayoutCell& c : m_cells) {
            LStringA cell;
            cell.Format("%.1f,%.1f,%.1f,%.1f,%d,%d|",
                        static_cast<double>(c.left),
                        static_cast<double>(c.top),
                        static_cast<double>(c.right),
                        static_cast<double>(c.bottom),
                        c.a,
                        c.b);
            text += cell;
        }
    }
    return text;
}

bool LViewLayout::FromString(const LStringA& kind, const LStringA& text)
{
    Clear();
    m_kind = kind;
    const std::string& t = text;
    const std::size_t size = t.size();
    if (IsStandard()) {
        int a = 0;
        int b = 0;
        std::size_t start = 0;
        // The last character only ends the second number, so a trailing ","
        // belongs to that number's token ("2,3," reads as 2 and 3).
        for (std::size_t i = 0; i < size; ++i) {
            // For "2,3" the comma sets a to 2 and the last index reads b from "3"; text without a
            // comma leaves a at 0, so "6" gives count 0 and no cell.
            if (i + 1 == size) {
                b = TokenToInt(t, start, size);
            } else if (t[i] == ',') {
                a = TokenToInt(t, start, i);
                start = i + 1;
            }
        }
        // Formed in 64 bits and saturated, so a huge grid clamps the count while the cell keeps a
        // and b as read.
        m_count = geometry::ClampToInt(static_cast<int64_t>(a) * b);
        // Either factor zero adds no cell.
        if (static_cast<int64_t>(a) * b != 0) {
            m_cells.emplace_back(0.0f, 0.0f, 0.0f, 0.0f, a, b);
        }
        return true;
    }
    if (IsCustom()) {
        LLayoutCell work;
        // field counts the commas since the last '|' and picks the member that the next
        // comma-ended token fills.
        int field = 0;
        bool countRead = false;
        std::size_t start = 0;
        const auto appendWork = [&] {
            // work is never reset, so a cell whose text leaves out fields keeps the previous
            // cell's values for them.
            if (work.a != 0 && work.b != 0) {
                m_cells.push_back(work);
            }
        };
        for (std::size_t i = 0; i < size; ++i) {
            if (i + 1 == size) {
                // The last character, whatever it is, ends the cell's last
                // number; the int conversion stops at a trailing "|".
                work.b = TokenToInt(t, start, size);
                // This branch is tested before the '|' one, so a final '|' ends its cell here
                // once, not twice.
                appendWork();
            } else if (t[i] == ',') {
                switch (field) {
                case 0:
                    work.left = TokenToFloat(t, start, i);
                    break;
                case 1:
                    work.top = TokenToFloat(t, start, i);
                    break;
                case 2:
                    work.right = TokenToFloat(t, start, i);
                    break;
                case 3:
                    work.bottom = TokenToFloat(t, start, i);
                    break;
                case 4:
                    work.a = TokenToInt(t, start, i);
                    break;
                case 5:
                    work.b = TokenToInt(t, start, i);
                    break;
                default:
                    break;
                }
                ++field;
                start = i + 1;
            } else if (t[i] == '|') {
                if (!countRead) {
                    m_count = TokenToInt(t, start, i);
                    countRead = true;
                } else {
                    work.b = TokenToInt(t, start, i);
                    appendWork();
                }
                field = 0;
                start = i + 1;
            }
        }
        return true;
    }
    return false;
}
