// The AF functions of date and time fields.

// Splits a text into [what is not the time, the time].
function AFExtractTime(text) {
    var rest = String(text);

    function takeOut(pattern) {
        var found = pattern.exec(rest);
        rest = rest.replace(pattern, "");
        return found ? found[0] : "";
    }

    var half = takeOut(/am|pm/);
    var clock = takeOut(/\d\d?:\d\d?:\d\d?/) || takeOut(/\d\d?:\d\d?/);
    return [rest, clock && clock + half];
}

// The letters y, m and d in the order in which the format has them.
function AFParseDateOrder(format) {
    return (format + "mdy").match(/[ymd]/g).filter(function (letter, index, letters) {
        return letters.indexOf(letter) === index;
    }).join("");
}

function AFMatchMonth(text) {
    var found = Kelvo.monthPattern.exec(text);
    return found ? Kelvo.shortMonthName.indexOf(found[0]) : null;
}

// Sets the time of `date`, or of today, and returns that date; null for a time that does not exist.
function AFParseTime(text, date) {
    if (!text)
        return date;

    var numbers = Kelvo.digitRuns(text).map(Number);
    if (numbers.length < 2 || numbers.length > 3)
        return null;

    var hours = numbers[0];
    var minutes = numbers[1];
    var seconds = numbers[2] || 0;
    if (/pm/.test(text) && hours < 12)
        hours += 12;
    if (/am/.test(text) && hours >= 12)
        hours -= 12;

    date = date || new Date();
    date.setHours(hours, minutes, seconds);
    return date.getHours() === hours && date.getMinutes() === minutes && date.getSeconds() === seconds ? date : null;
}

// Those of { y, m, d } that a text without a time gives, with months from 0; null when it is no date.
Kelvo.readDateFields = function (text, format) {
    var numbers = Kelvo.digitRuns(text).map(Number);
    if (numbers.length < 1 || numbers.length > 3)
        return null;

    var fields = {};
    var order = AFParseDateOrder(format);
    var namedMonth = AFMatchMonth(text);
    if (namedMonth !== null && numbers.length < 3) {
        fields.m = namedMonth;
        order = order.replace("m", "");
    }

    order = order.slice(0, numbers.length);
    if (order === "ym" || (order === "y" && namedMonth !== null))
        fields.d = 1;
    numbers.forEach(function (number, index) {
        var letter = order.charAt(index);
        fields[letter] = letter === "m" ? number - 1 : number;
    });
    return fields;
};

// What the text leaves out is taken from today at noon. Null for a date that does not exist.
function AFParseDateEx(text, format) {
    var parts = AFExtractTime(text);
    var fields = Kelvo.readDateFields(parts[0], format);
    if (!fields)
        return null;

    var today = new Date();
    var year = "y" in fields ? fields.y : today.getFullYear();
    if (year < 100) {
        if (/yyyy/.test(format))
            return null;
        year += year < 50 ? 2000 : 1900;
    }
    var month = "m" in fields ? fields.m : today.getMonth();
    var daysInMonth = new Date(year, month + 1, 0, 12).getDate();
    var day = "d" in fields ? fields.d : Math.min(today.getDate(), daysInMonth);

    var date = new Date(year, month, day, 12);
    if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day)
        return null;
    return AFParseTime(parts[1], date);
}

function AFDate_KeystrokeEx(format) {
    if (event.willCommit && !AFParseDateEx(event.value, format)) {
        app.alert("The date/time entered (" + event.value + ") does not match the format (" + format +
            ") of the field [ " + event.target.name + " ]");
        event.rc = false;
    }
}

function AFDate_Keystroke(index) {
    AFDate_KeystrokeEx(Kelvo.dateFormats[index]);
}

function AFDate_FormatEx(format) {
    event.value = util.printd(format, AFParseDateEx(event.value, format)) || "";
}

function AFDate_Format(index) {
    AFDate_FormatEx(Kelvo.dateFormats[index]);
}

function AFTime_Keystroke(index) {
    if (event.willCommit && !AFParseTime(event.value, null))
        Kelvo.refuseValue();
}

function AFTime_FormatEx(format) {
    event.value = util.printd(format, AFParseTime(event.value, null)) || "";
}

function AFTime_Format(index) {
    AFTime_FormatEx(Kelvo.timeFormats[index]);
}
