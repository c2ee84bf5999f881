<!DOCTYPE html>
<html lang="en">
<head>
<title>New key - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Make a new key</h1>
%%include%%notice.inc%%
<form class="stack" method="post" action="%%action%%" id="keymake">
<input type="hidden" name="utoken" value="%%utoken%%">
<label for="key_name">Your full name</label>
<input type="text" id="key_name" name="key_name" value="%%real_name%%" autocomplete="name" required>
<label for="key_email">Mail address</label>
<input type="email" id="key_email" name="key_email" value="%%dflt_reply%%" inputmode="email" autocomplete="email" autocapitalize="none" spellcheck="false" required>
<label for="key_type">Key type</label>
<select id="key_type" name="key_type"><option value="RSA" selected>RSA</option><option value="DSS">DSS</option></select>
<label for="key_size">Key size</label>
<select id="key_size" name="key_size"><option value="2048" selected>2048 bits</option><option value="4096">4096 bits</option><option value="1024">1024 bits</option></select>
<label for="key_life">Valid for (days, 0 for ever)</label>
<input type="number" id="key_life" name="key_life" value="0" min="0">
<label for="key_pass">Pass phrase</label>
<input type="password" id="key_pass" name="key_pass" autocomplete="new-password">
<div class="buttons">
<button type="submit" name="r_keymake" value="1">Make the key</button>
<button type="submit" class="secondary" name="f_keylist" value="1">Back to your keys</button>
</div>
</form>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
