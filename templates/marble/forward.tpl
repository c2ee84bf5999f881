<!DOCTYPE html>
<html lang="en">
<head>
<title>Forward - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" class="card stack compose">
<h1>Forward %%nfwd%% message(s)%%ifdef%%h_subject_raw%%: %%h_subject_raw%%%%endif%%</h1>
<p class="hint">The messages are passed on as they are, with a note of yours in front if you write one.</p>
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="cmd" value="doforward">
<input type="hidden" name="fwd_list" value="%%fwd_list%%">
<input type="hidden" name="fld" value="%%fld%%">
<label for="to">To</label>
<input type="text" id="to" name="to" value="" list="recent" autocomplete="email" aria-describedby="to_hint">
%%include%%addresses.inc%%
<label for="cc">Cc</label>
<input type="text" id="cc" name="cc" value="" list="recent" autocomplete="email">
<label for="bcc">Bcc</label>
<input type="text" id="bcc" name="bcc" value="" list="recent" autocomplete="email">
<label for="subject">Subject</label>
<input type="text" id="subject" name="subject" value="(Fwd: From message)">
<label for="fwd_note">Note</label>
<textarea id="fwd_note" name="fwd_note" rows="6"></textarea>
<label class="check"><input type="checkbox" name="v_myfrom" %%ifdef%%v_myfrom%%checked%%endif%%> Send with me as the author</label>
<label class="check"><input type="checkbox" name="copyself" %%ifdef%%copyself%%checked%%endif%%> Keep a copy in Sent</label>
<label class="check"><input type="checkbox" name="action_senddel"> Delete the messages after forwarding</label>
<div class="buttons">
<button type="submit" name="doforward" value="Forward">Forward</button>
<a class="button secondary" href="%%b_list%%">Cancel</a>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
