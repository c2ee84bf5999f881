<!DOCTYPE html>
<html lang="en">
<head>
<title>Spelling - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<h1>Spelling</h1>
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<p class="hint">When your message was checked, %%ifequal%%nwrong%%1%%one word was%%else%%%%nwrong%% words were%%endif%% not in the word list. Click a word to correct it.</p>
<pre class="spell">%%spell_list%%</pre>
<form method="post" action="%%action%%" class="buttons">
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="fld" value="%%fld%%">
<button type="submit" name="spell_done" value="Done">Done</button>
<button type="submit" class="secondary" name="spell_edit" value="My words">My words</button>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
