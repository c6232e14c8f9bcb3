// The object util: dates, masks and numbers as text.

var util = {};

// Empty for a count below 1.
Kelvo.repeat = function (text, count) {
    var result = "";
    for (var i = 0; i < count; ++i)
        result += text;
    return result;
};

Kelvo.padLeft = function (value, width, pad) {
    return Kelvo.repeat(pad, width - String(value).length) + value;
};

// The case modes of masks are "=" (as it is), ">" (upper) and "<" (lower).
Kelvo.inCase = function (text, mode) {
    if (mode === ">")
        return text.toUpperCase();
    return mode === "<" ? text.toLowerCase() : text;
};

// What the placeholders of masks stand for.
Kelvo.maskClasses = { "X": /\w/, "A": /[A-Za-z]/, "9": /\d/, "?": /[\s\S]/ };

// Numbers are worked on as digits, so that what the user typed is not disturbed by binary fractions.

// The text of a value, with a number such as 1e-7 written out in full.
Kelvo.withoutExponent = function (value) {
    var parts = /^([+-]?)(\d+)\.?(\d*)[eE]([+-]?\d{1,3})$/.exec(value);
    if (!parts)
        return String(value);

    var sign = parts[1];
    var digits = parts[2] + parts[3];
    var point = parts[2].length + Number(parts[4]);
    if (point <= 0)
        return sign + "0." + Kelvo.repeat("0", -point) + digits;
    if (point >= digits.length)
        return sign + digits + Kelvo.repeat("0", point - digits.length);
    return sign + digits.slice(0, point) + "." + digits.slice(point);
};

Kelvo.plusOne = function (digits) {
    var last = digits.length - 1;
    while (digits.charAt(last) === "9")
        --last;
    var raised = last < 0 ? "1" : digits.slice(0, last) + (Number(digits.charAt(last)) + 1);
    return raised + Kelvo.repeat("0", digits.length - 1 - last);
};

// Gives { whole, fraction } exactly `places` decimals, rounding halves up.
Kelvo.roundDigits = function (number, places) {
    places = Math.max(0, places | 0);
    var fraction = number.fraction + Kelvo.repeat("0", places - number.fraction.length);
    var digits = number.whole + fraction.slice(0, places);
    if (fraction.charAt(places) >= "5")
        digits = Kelvo.plusOne(digits);
    return { whole: digits.slice(0, digits.length - places), fraction: digits.slice(digits.length - places) };
};

// The separator styles 0 to 3 are 1,234.5 and 1234.5 and 1.234,5 and 1234,5.
Kelvo.joinDigits = function (number, separatorStyle) {
    var hasDecimalComma = separatorStyle & 2;
    var isGrouped = !(separatorStyle & 1);

    var text = number.whole.replace(/^0+/, "") || "0";
    for (var end = text.length - 3; isGrouped && end > 0; end -= 3)
        text = text.slice(0, end) + (hasDecimalComma ? "." : ",") + text.slice(end);
    return number.fraction ? text + (hasDecimalComma ? "," : ".") + number.fraction : text;
};

util.printd = function (format, date) {
    if (!date)
        return null;

    function field(letter) {
        switch (letter) {
        case "m": return date.getMonth() + 1;
        case "d": return date.getDate();
        case "H": return date.getHours();
        case "h": return (date.getHours() + 11) % 12 + 1;
        case "M": return date.getMinutes();
        case "s": return date.getSeconds();
        }
    }

    function expand(token) {
        switch (token) {
        case "mmmm": return Kelvo.monthName[date.getMonth()];
        case "mmm": return expand("mmmm").slice(0, 3);
        case "dddd": return Kelvo.dayName[date.getDay()];
        case "ddd": return expand("dddd").slice(0, 3);
        case "yyyy": return date.getFullYear();
        case "yy": return Kelvo.padLeft(date.getFullYear() % 100, 2, "0");
        case "tt": return expand("t") + "m";
        case "t": return date.getHours() < 12 ? "a" : "p";
        }
        var number = field(token.charAt(0));
        return number === undefined || token.length > 2 ? token : Kelvo.padLeft(number, token.length, "0");
    }

    return String(format).replace(/m+|d+|y+|H+|h+|M+|s+|t+/g, expand);
};

util.printx = function (mask, value) {
    var rest = String(value);
    var mode = "=";

    // Skips what does not belong to the class.
    function takeNext(characterClass) {
        var found = characterClass.exec(rest);
        if (!found)
            return "";
        rest = rest.slice(found.index + 1);
        return found[0];
    }

    function takeRest() {
        var all = rest;
        rest = "";
        return all;
    }

    return String(mask).replace(/\\?[\s\S]/g, function (token) {
        if (token.charAt(0) === "\\")
            return token.slice(1);
        if (token === "*")
            return takeRest();
        if (/[=<>]/.test(token)) {
            mode = token;
            return "";
        }
        return Kelvo.inCase(token in Kelvo.maskClasses ? takeNext(Kelvo.maskClasses[token]) : token, mode);
    });
};

// One conversion of util.printf, such as "%,0+8.2f".
Kelvo.printConversion = function (conversion, value) {
    var parts = /^%(?:,([0-3]))?([+ 0#]*)(\d*)\.?(\d*)/.exec(conversion);
    var separatorStyle = parts[1] ? Number(parts[1]) : 1;
    var flags = parts[2];
    var width = Number(parts[3]);
    var precision = Number(parts[4]);
    var letter = conversion.slice(-1);

    function decimal(text) {
        var digits = /^(\d+)\.?(\d*)$/.exec(text);
        if (!digits)
            return text;
        var number = { whole: digits[1], fraction: digits[2] };
        if (letter === "f" && precision > 0)
            number = Kelvo.roundDigits(number, precision);
        return Kelvo.joinDigits(number, separatorStyle);
    }

    if (letter === "s")
        return Kelvo.padLeft(String(value), width, " ");

    var text = letter === "x" ? Math.floor(value).toString(16).toUpperCase()
                              : Kelvo.withoutExponent(letter === "d" ? Math.floor(value) : value);
    var sign = text.charAt(0) === "-" ? "-" : flags.replace(/[0#]/g, "").charAt(0);
    var magnitude = text.replace(/^[+-]/, "");
    if (letter !== "x")
        magnitude = decimal(magnitude.replace(/^\./, "0."));

    if (flags.indexOf("0") >= 0)
        return sign + Kelvo.padLeft(magnitude, width - sign.length, "0");
    return Kelvo.padLeft(sign + magnitude, width, " ");
};

util.printf = function (format) {
    if (arguments.length === 0)
        return "";

    var values = Array.prototype.slice.call(arguments, 1);
    var tokens = String(format).match(/%[^dfsx]*[dfsx]|[^%]+/g) || [];
    return tokens.map(function (token) {
        if (token.charAt(0) !== "%")
            return token;
        return values.length > 0 ? Kelvo.printConversion(token, values.shift()) : "";
    }).join("");
};
