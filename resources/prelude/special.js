// The AF functions of fields with a mask. The indices 0 to 3 mean the forms that the United States uses for a postal
// code, a long postal code, a telephone number and a social security number.

Kelvo.specialPatterns = [
    /^\d{5}$/,
    /^\d{5}[-. ]?\d{4}$/,
    /^((\(\d{3}\)|\d{3})[-. ]?)?\d{3}[-. ]?\d{4}$/,
    /^\d{3}[-. ]?\d{2}[-. ]?\d{4}$/
];

// Unlike util.printx this skips nothing: the value has to follow the mask, but may leave out its fixed characters.
function AFSpecial_KeystrokeEx(mask) {
    var rest = event.value;
    var mode = "=";

    function take(count) {
        var taken = rest.slice(0, count);
        rest = rest.slice(count);
        return taken;
    }

    function takeOneOf(characterClass) {
        if (characterClass.test(rest.charAt(0)))
            return Kelvo.inCase(take(1), mode);
        event.rc = false;
        return "";
    }

    var text = String(mask).replace(/\\?[\s\S]/g, function (token) {
        if (token in Kelvo.maskClasses)
            return takeOneOf(Kelvo.maskClasses[token]);
        if (token === "*")
            return take(rest.length);
        if (/^[=<>]/.test(token)) {
            mode = token;
            return "";
        }
        var fixed = token.replace(/^\\/, "");
        return rest.charAt(0) === fixed ? take(1) : fixed;
    });

    if (event.rc)
        event.value = text;
    else if (event.willCommit)
        Kelvo.refuseValue(" should be " + mask);
}

function AFSpecial_Keystroke(index) {
    var pattern = Kelvo.specialPatterns[index];
    if (event.willCommit && (!event.rc || (pattern && !pattern.test(event.value))))
        Kelvo.refuseValue();
}

function AFSpecial_Format(index) {
    var hasAreaCode = util.printx("9999999999", event.value).length >= 10;
    var masks = ["99999", "99999-9999", hasAreaCode ? "(999) 999-9999" : "999-9999", "999-99-9999"];
    event.value = util.printx(masks[index] || "", event.value);
}
