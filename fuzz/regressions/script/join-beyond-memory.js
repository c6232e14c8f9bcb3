try { Array(2147483647).join("ab") } catch (e) { e + "" }
